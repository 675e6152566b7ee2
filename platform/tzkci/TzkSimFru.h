// The FRU EEPROMs of the simulated management processor (TzkSim.h): the
// own chassis's EEPROMs by I2C address, reached with the Storage commands
// (netFn 0x0A: 0x10 Get FRU Inventory Area Info, 0x11 Read FRU Data, 0x12
// Write FRU Data), and the controller's copies of remote chassis's EEPROMs,
// read with OEM netFn 0x30 command 5 or 7, data {1, ICMB address high, low,
// I2C address, offset low, high, count}, answered {1, count, data}. A Storage
// command bridged to a remote chassis (double-bridged, netFn 0x0A behind the
// bridge) reaches that chassis's EEPROM, which is what the copy holds.
//
// Images come from the machine profile's "mgmtproc.txt" lines
//   fru-eeprom <i2c address> <file>          (own chassis)
//   fru-copy <icmb address> <i2c address> <file>  (copy of a remote chassis)
// where <file> is a binary image in the profile directory. They are read at
// the simulator's first start after Reset and kept across restarts, so that
// what was written stays. Tests set images and read back the images and the
// logs of writes and reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tzkci {

class __attribute__((visibility("default"))) FruSimulator {
public:
    struct Write {
        uint8_t sa;
        int offset;
        std::vector<uint8_t> data;
    };
    struct Read {
        int netFn;
        int cmd;
        uint16_t icmb;  // the remote chassis named; 0 for the own chassis
        uint8_t sa;
        int offset;
        int count;  // bytes asked for
    };

    static void SetImage(uint8_t sa, const std::vector<uint8_t>& image);
    static void SetCopy(uint16_t icmb, uint8_t sa, const std::vector<uint8_t>& image);
    static std::vector<uint8_t> Image(uint8_t sa);
    static std::vector<uint8_t> Copy(uint16_t icmb, uint8_t sa);
    // Write FRU Data requests that changed an image, in order.
    static std::vector<Write> Writes();
    static std::vector<Read> Reads();
    static void ClearLogs();

    // Used by the simulator: Reset forgets images and logs; Load reads the
    // profile's images unless loaded since. Answer is false for commands that
    // are not the FRU's.
    static void Reset();
    static void Load();
    static bool Answer(int netFn, int cmd, const uint8_t* data, size_t length, uint8_t& completion,
                       std::vector<uint8_t>& answer);
};

}  // namespace tzkci
