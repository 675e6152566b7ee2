// The viewer's readers of the operating system's text files. Each reads its
// file line by line into a 512-byte buffer (a longer line arrives in
// pieces), skips lines that do not fit its format and skips a file it
// cannot open. Texts scanned from a line fit in a line-sized buffer and are
// cut to their record fields when stored.
#include "hwview/ResourceViewer.h"

#include "xml/DebugOutput.h"
#include "platform/outside/FixedPath.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t lineSize = 512;

// Calls `handle` with each line (or piece of a long line) of a fixed path.
template <class Handler>
void ForEachLine(const char* absolutePath, Handler handle) {
    FILE* file = std::fopen(FixedPath(absolutePath).c_str(), "r");
    if (!file)
        return;
    struct Closer {
        FILE* file;
        ~Closer() { std::fclose(file); }
    } closer{file};
    char line[lineSize];
    while (std::fgets(line, sizeof line, file))
        handle(line);
}

// Appends a new resource to the device, which takes it over.
void AddResource(HrvDevice& device, KjqHwResCode type, uint32_t start, uint32_t end) {
    auto* resource = new HrvResource(type, start, end);
    try {
        device.resources.Add(resource);
    } catch (...) {
        delete resource;
        throw;
    }
}

const char* SkipBlanks(const char* text) {
    while (*text && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    return text;
}

// The next blank-separated word of `text`, which moves past it.
std::string NextWord(const char*& text) {
    text = SkipBlanks(text);
    const char* begin = text;
    while (*text && !std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    return std::string(begin, text);
}

bool AllDigits(const std::string& word) {
    return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
}

// The second controller word of today's kernels: the chip's interrupt
// number, with the trigger ("2-edge", "9-fasteoi", "65536-edge") or alone.
bool ChipInterruptWord(const std::string& word) {
    size_t digits = word.find_first_not_of("0123456789");
    if (word.empty() || digits == 0)
        return false;
    if (digits == std::string::npos)
        return true;
    if (word[digits] != '-' || digits + 1 == word.size())
        return false;
    for (size_t i = digits + 1; i < word.size(); ++i)
        if (!std::isalpha(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

}  // namespace

VHardwareResourceViewer::~VHardwareResourceViewer() { DeleteAllListItems(devices); }

LinuxHardwareResourceViewer::LinuxHardwareResourceViewer() {
    GetHWConf();
    GetInterrupts();
    GetDMA();
    GetIORange(KjqResIO);
    GetIORange(KjqResMEM);
    MergeByResourceUsage();
}

LinuxHardwareResourceViewer::~LinuxHardwareResourceViewer() = default;

// The hardware list: blocks of "key: value" lines, each ended by a line
// beginning with '-'.
void LinuxHardwareResourceViewer::GetHWConf() {
    TTypeList<KeyNameString*> block;
    struct BlockGuard {
        TTypeList<KeyNameString*>& block;
        ~BlockGuard() { DeleteAllListItems(block); }
    } guard{block};
    bool opened = false;
    ForEachLine("/etc/sysconfig/hwconf", [&](char* line) {
        opened = true;
        if (line[0] == '-') {
            ProcessTempStringList(block);
            return;
        }
        char key[lineSize], value[lineSize];
        if (std::sscanf(line, "%511[^:]: %511[^\n]", key, value) < 2)
            return;  // no value: not a key line
        size_t length = std::strlen(value);
        char* text = value;
        if (length >= 2 && value[0] == '"' && value[length - 1] == '"') {
            value[length - 1] = '\0';
            ++text;
        }
        KeyNameString* entry = NewKeyNameString(key, text);
        try {
            block.Add(entry);
        } catch (...) {
            delete entry;
            throw;
        }
    });
    if (opened)
        ProcessTempStringList(block);
}

void LinuxHardwareResourceViewer::ProcessTempStringList(TTypeList<KeyNameString*>& block) {
    const KeyNameString* desc = nullptr;
    for (unsigned i = 0; i < block.Count(); ++i)
        if (std::strcmp(block[i]->key, "desc") == 0)
            desc = block[i];
    if (!desc || !desc->value[0]) {
        DeleteAllListItems(block);
        return;
    }
    char description[sizeof desc->value];
    std::memcpy(description, desc->value, sizeof description);
    for (char* bar = std::strchr(description, '|'); bar; bar = std::strchr(bar, '|'))
        *bar = ' ';
    HrvDevice* device = GetDevicePtr(description);
    // Each entry leaves the block as it is taken, so that a throw leaves
    // every entry owned by exactly one list.
    while (block.Count() > 0) {
        KeyNameString* entry = block[0];
        block.Remove(0);
        if (std::strcmp(entry->key, "desc") == 0) {
            delete entry;
            continue;
        }
        try {
            if (std::strcmp(entry->key, "driver") == 0) {
                HrvDeviceDriver* driver = NewDriver(entry->value);
                try {
                    device->drivers.Add(driver);
                } catch (...) {
                    delete driver;
                    throw;
                }
            }
            device->strings.Add(entry);
        } catch (...) {
            delete entry;
            throw;
        }
    }
    block.Clear();
}

// The interrupt list: a heading line naming one column per processor, then
// one line per interrupt: "number:", a count per processor, the controller's
// words and the list of owners, separated by commas. Kernels of the 2.4 era
// write one controller word ("XT-PIC"); today's write two, the chip and its
// interrupt number with the trigger ("IO-APIC 2-edge"). The number of count
// columns is taken from the heading line (one when there is none); the
// counts and the controller's words are skipped and the rest of the line is
// the owner list. Lines whose first field is not a number ("NMI:", "ERR:")
// and lines without owners give nothing.
void LinuxHardwareResourceViewer::GetInterrupts() {
    unsigned countColumns = 1;
    bool headingSeen = false;
    ForEachLine("/proc/interrupts", [&](char* line) {
        const char* at = SkipBlanks(line);
        if (!headingSeen && !std::isdigit(static_cast<unsigned char>(*at)) && !std::strchr(line, ':')) {
            headingSeen = true;
            unsigned columns = 0;
            while (!NextWord(at).empty())
                ++columns;
            if (columns > 0)
                countColumns = columns;
            return;
        }
        char* end = nullptr;
        long number = std::strtol(at, &end, 10);
        if (end == at || *end != ':' || number < 0 || number > INT32_MAX)
            return;
        at = end + 1;
        for (unsigned column = 0; column < countColumns; ++column)
            if (!AllDigits(NextWord(at)))
                return;
        if (NextWord(at).empty())
            return;  // no controller word
        const char* afterChip = at;
        if (!ChipInterruptWord(NextWord(at)))
            at = afterChip;
        std::string owners = SkipBlanks(at);
        while (!owners.empty() && (owners.back() == '\n' || owners.back() == '\r'))
            owners.pop_back();
        if (owners.empty())
            return;
        size_t begin = 0;
        while (begin <= owners.size()) {
            size_t comma = owners.find(',', begin);
            std::string owner = owners.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
            begin = comma == std::string::npos ? owners.size() + 1 : comma + 1;
            const char* name = SkipBlanks(owner.c_str());
            if (!*name)
                continue;
            HrvDevice* device = GetDevicePtr(name);
            if (!IsDuplicateResource(device->resources, KjqResIRQ, static_cast<unsigned>(number)))
                AddResource(*device, KjqResIRQ, static_cast<uint32_t>(number), 0);
        }
    });
}

// The DMA list: "channel: owner" lines.
void LinuxHardwareResourceViewer::GetDMA() {
    ForEachLine("/proc/dma", [&](char* line) {
        int channel;
        char owner[lineSize];
        if (std::sscanf(line, "%d: %511[^\n]", &channel, owner) < 2)
            return;
        HrvDevice* device = GetDevicePtr(owner);
        if (!IsDuplicateResource(device->resources, KjqResDMA, static_cast<unsigned>(channel)))
            AddResource(*device, KjqResDMA, static_cast<uint32_t>(channel), 0);
    });
}

// The I/O-port list and the memory map: "first-last : owner" lines, nested
// ranges indented below their parent. A range nested below an indented
// range whose owner is not a system device makes its own owner a phantom
// device. Ranges beyond 32 bits do not fit the resource record and are
// left out, and so is a range that reads 0-0 (the kernel hides the
// addresses from users other than root): either would merge unrelated
// devices.
void LinuxHardwareResourceViewer::GetIORange(int type) {
    const char* path = type == KjqResIO ? "/proc/ioports" : type == KjqResMEM ? "/proc/iomem" : nullptr;
    if (!path)
        return;
    const KjqHwResCode code = static_cast<KjqHwResCode>(type);
    long previousColumn = 0;
    HrvDevice* previousDevice = nullptr;
    bool previousIndented = false;
    ForEachLine(path, [&](char* line) {
        const char* colon = std::strchr(line, ':');
        if (!colon)
            return;
        const long column = colon - line;
        const bool phantom = column > previousColumn && previousDevice && previousIndented &&
                             !previousDevice->systemDevice;
        previousDevice = nullptr;
        previousColumn = column;
        unsigned long long first, last;
        char owner[lineSize];
        if (std::sscanf(line, "%llx-%llx : %511[^\n]", &first, &last, owner) < 3)
            return;
        previousIndented = line[0] == ' ';
        if (first > UINT32_MAX || last > UINT32_MAX) {
            dbgprintf("hwview: %s range %llx-%llx of \"%s\" is beyond 32 bits; left out\n", path, first, last, owner);
            return;
        }
        if (first == 0 && last == 0)
            return;
        HrvDevice* device = GetDevicePtr(owner);
        previousDevice = device;
        if (IsDuplicateResource(device->resources, code, static_cast<unsigned>(first), static_cast<unsigned>(last)))
            return;
        device->phantomDevice = phantom;
        if (std::strstr(owner, "PCI Bus") || std::strstr(owner, "System") || std::strstr(owner, "Kernel") ||
            std::strcmp(owner, "reserved") == 0)
            device->systemDevice = true;
        AddResource(*device, code, static_cast<uint32_t>(first), static_cast<uint32_t>(last));
    });
}

// The kernel's PCI list: per function a header line (" Bus b, device d,
// function f:"), a description line ("class: name (rev r)."), then indented
// detail lines naming its I/O and memory ranges and its interrupt. Every
// function becomes a new device named "name class".
void LinuxHardwareResourceViewer::GetPCIDeviceResources() {
    enum { SeekHeader, ExpectDescription, Details } state = SeekHeader;
    HrvDevice* device = nullptr;
    ForEachLine("/proc/pci", [&](char* line) {
        int bus, slot, function;
        if (std::sscanf(line, " Bus %d, device %d, function %d", &bus, &slot, &function) == 3) {
            state = ExpectDescription;
            return;
        }
        if (state == SeekHeader)
            return;
        if (char* newline = std::strchr(line, '\n'))
            *newline = '\0';
        if (state == ExpectDescription) {
            char className[lineSize], name[lineSize];
            if (std::sscanf(line, " %511[^:]: %511[^(]", className, name) < 2) {
                state = SeekHeader;
                return;
            }
            if (char* unknown = std::strstr(name, " Unknown device"))
                *unknown = '\0';
            std::string deviceName = std::string(name) + " " + className;
            device = new HrvDevice(deviceName.c_str());
            try {
                devices.Add(device);
            } catch (...) {
                delete device;
                throw;
            }
            state = Details;
            return;
        }
        char word[lineSize];
        unsigned first, last;
        int bits;
        if (std::sscanf(line, "%511s at 0x%x [0x%x]", word, &first, &last) == 3 && std::strcmp(word, "I/O") == 0) {
            AddResource(*device, KjqResIO, first, last);
            return;
        }
        if (std::sscanf(line, " %511s %d bit memory at 0x%x [0x%x]", word, &bits, &first, &last) == 4) {
            AddResource(*device, KjqResMEM, first, last);
            return;
        }
        const char* at = line;
        for (std::string current = NextWord(at); !current.empty(); current = NextWord(at)) {
            if (current != "IRQ")
                continue;
            const char* save = at;
            std::string number = NextWord(at);
            at = save;
            if (!number.empty() && std::isdigit(static_cast<unsigned char>(number[0])))
                AddResource(*device, KjqResIRQ, static_cast<uint32_t>(std::strtoul(number.c_str(), nullptr, 10)), 0);
        }
    });
}
