// PCIinfo writes the <bootsystem> and <pci> sections of tzkhwd's document
// from the files the boot CD prepares under /root/tresko/ (the numeric PCI
// listing "pcihex", the named listing "pciindex" and the maker's board list
// "allboards.xml") and the boot drive /dev/kvsd. Everything happens in the
// constructor.
#pragma once

#include <cstdio>

class PCIinfo {
public:
    // `bootOrder`: the first 16 characters of the text form of the ROM
    // variable "TKHORD" (all NUL when it cannot be read). `out` may be null:
    // the sections then go nowhere.
    PCIinfo(FILE* out, const char* bootOrder, int debug);
    virtual ~PCIinfo();
    PCIinfo(const PCIinfo&) = delete;
    PCIinfo& operator=(const PCIinfo&) = delete;

    void setDebug(int level) { debugLevel = level; }
    // The text of the first tag value of `line` (`value`: 96 bytes).
    static bool getTagValue(const char* line, char* value);
    const char* bootLocation() const { return bootBusDevFun; }

private:
    static constexpr int lineRoom = 100;
    static constexpr int readRoom = 96;

    void loadAllboards();
    void loadHex();
    void loadIndex();
    void findPciPositionInAllboards();
    bool setPciPositionInAllboards();
    bool getBootBusDevFun(const char* bootOrder);
    void getBootInfo(FILE* out);
    void getPCIinfo(FILE* out);
    void displayBootDevice(FILE* out);
    void displayDevices(FILE* out, bool boot);
    void getName(const char* busdevfun, FILE* out, const char* key);
    void getOSHoldStatus(const char* busdevfun, FILE* out, const char* key);
    bool readLine(FILE* file, char* line);
    void clearLines();
    void put(FILE* out, bool echo, const char* format, ...) __attribute__((format(printf, 4, 5)));
    bool echoFrom(int low, int high) const { return debugLevel >= low && debugLevel <= high; }

    char bootBusDevFun[8] = {};
    char* block = nullptr;  // six work lines of 100 bytes, then the board-list line
    char* lines[6] = {};
    char* boardLine = nullptr;
    FILE* boardList = nullptr;
    FILE* hex = nullptr;
    FILE* index = nullptr;
    long boardListPosition = 0;
    int boardListLines = 0;
    int debugLevel = 0;
    long driveMegabytes = 0;
    int sharedStorage = 0;
};
