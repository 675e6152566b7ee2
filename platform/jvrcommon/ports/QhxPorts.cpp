// Port I/O of the simulated machine: the port space of PortSpace.h, the qhx
// port calls over it, and the models that the profile's "ports.xml" places.
//
// ports.xml holds one element per model, found by its tag (and, where one tag
// names several models, by the attribute that marks the model) in the table
// of kinds below, and `fault` elements:
// - `port` with `values`: a scripted byte register at `address`. Its reads
//   take the values ("0x00 0x00 0x60") in turn and the last one stays (a
//   UART's line status that turns ready after some polls); writes are
//   dropped. The turns start again whenever the space is built again.
// - `port`: a register of `size` bytes (1, 2 or 4; default 1) at `address`
//   starting at `value`, filling consecutive byte ports lowest byte first;
//   writes are dropped unless `writable` is 1, when each byte port keeps the
//   last byte written.
// - `fault`: reads of the byte port `port` come back with the bits of `mask`
//   flipped.
// - `superio`: a Super-I/O chip (SuperIoChip.h) on its configuration ports.
// - `parallel`: a parallel port (ParallelPort.h) at its base, its mode linked
//   to a `superio` placed before it.
// Numbers are in C notation ("0x0C82", "3202", "010"). An element whose
// numbers do not read is passed over; a file that does not parse leaves the
// bus empty.
//
// Every byte write that the bus log records on a simulated machine is also
// appended to the state file "port-writes.log" as "<port> <value>"
// ("0x03FB 0x80"), so that another process or a test sees what was written.
// The real machine's ports are never touched: there every port reads 0xFF
// and writes are neither delivered nor written to that file.
#include "platform/jvrcommon/ports/PortSpace.h"
#include "platform/jvrcommon/ports/ParallelPort.h"
#include "platform/jvrcommon/ports/PortsXml.h"
#include "platform/jvrcommon/ports/SuperIoChip.h"
#include "platform/jvrcommon/qhx.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/jvrcommon/machine/MachineState.h"
#include "xml/XmlObject.h"
#include "xml/smbdef.h"
#include "xml/xmldef.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>

namespace {

// The file's own names.
namespace portsxml {
const char* const file = "ports.xml";
const char* const writable = "writable";
const char* const fault = "fault";
const char* const mask = "mask";
const char* const values = "values";
const char* const writeLog = "port-writes.log";
}  // namespace portsxml

const uint8_t emptyBus = 0xFF;
const unsigned portCount = 0x10000;

// A register of consecutive byte ports.
class RegisterModel : public PortModel {
public:
    RegisterModel(uint16_t first, std::vector<uint8_t> bytes, bool writable)
        : first(first), bytes(std::move(bytes)), writable(writable) {}
    uint8_t In(uint16_t port) override { return bytes[port - first]; }
    void Out(uint16_t port, uint8_t value) override {
        if (writable)
            bytes[port - first] = value;
    }

private:
    uint16_t first;
    std::vector<uint8_t> bytes;
    bool writable;
};

// A byte register whose reads follow a script; the last value stays.
class ScriptedRegisterModel : public PortModel {
public:
    explicit ScriptedRegisterModel(std::vector<uint8_t> script) : script(std::move(script)) {}
    uint8_t In(uint16_t) override { return script[turn < script.size() - 1 ? turn++ : turn]; }
    void Out(uint16_t, uint8_t) override {}

private:
    std::vector<uint8_t> script;  // never empty
    size_t turn = 0;
};

class Space;

// The kinds of model a profile can place: the element's tag, the attribute
// that marks this kind among the elements of that tag (none: any), and what
// reads it into the space (false when its attributes do not read). An element
// is the first kind it matches.
struct ModelKind {
    const char* tag;
    const char* marker;
    bool (*place)(const XmlObject& element, Space& space);

    bool Matches(const XmlObject& element) const {
        return element.CompareTag(tag) == 0 && (!marker || element.FindAttribute(marker));
    }
};

class Space {
public:
    // The space for the machine as it is now: rebuilt from ports.xml when
    // the machine or the file changed.
    void Refresh() {
        std::string key = ProfileKey();
        if (loaded && key == profileKey)
            return;
        Clear();
        profileKey = key;
        simulated = CurrentMachine().kind != MachineSource::RealMachine;
        loaded = true;
        Load();
    }

    void Clear() {
        owner.fill(0);
        models.assign(1, nullptr);  // index 0: nothing answers
        faults.fill(0);
        log.clear();
        accessRequests.clear();
        loaded = false;
    }

    void Attach(uint16_t first, unsigned count, std::shared_ptr<PortModel> model) {
        if (!model || count == 0)
            return;
        models.push_back(std::move(model));
        auto index = static_cast<uint32_t>(models.size() - 1);
        for (unsigned port = first; port < portCount && port - first < count; ++port)
            owner[port] = index;
    }

    std::shared_ptr<PortModel> ModelAt(uint16_t port) const { return models[owner[port]]; }

    void SetFault(uint16_t port, uint8_t mask) { faults[port] = mask; }
    void RequestAccess(uint16_t first, unsigned count) { accessRequests.emplace_back(first, count); }
    const std::vector<std::pair<uint16_t, unsigned>>& AccessRequests() const { return accessRequests; }

    uint8_t InByte(uint16_t port) {
        PortModel* model = models[owner[port]].get();
        uint8_t value = model ? model->In(port) : emptyBus;
        return static_cast<uint8_t>(value ^ faults[port]);
    }

    void OutByte(uint16_t port, uint8_t value) {
        if (PortModel* model = models[owner[port]].get())
            model->Out(port, value);
    }

    void Log(BusAccess::Direction direction, uint16_t port, unsigned width, unsigned value) {
        if (log.size() == busLogCapacity)
            log.pop_front();
        log.push_back({direction, port, width, value});
        if (direction == BusAccess::Write && simulated)
            AppendMachineStateLine(portsxml::writeLog, strprintf("0x%04X 0x%02X", port, value));
    }

    std::vector<BusAccess> Logged() const { return std::vector<BusAccess>(log.begin(), log.end()); }
    void ClearLog() { log.clear(); }

private:
    // What identifies the ports file now: its machine, size and time.
    static std::string ProfileKey() {
        MachineSource source = CurrentMachine();
        if (source.kind == MachineSource::RealMachine)
            return "real";
        std::string path = source.directory + "/" + portsxml::file;
        struct stat status {};
        if (stat(path.c_str(), &status) != 0)
            return path + " missing";
        return path + " " + std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
               std::to_string(status.st_mtim.tv_nsec) + " " + std::to_string(status.st_ino);
    }

    void Load();

    bool loaded = false;
    bool simulated = false;
    std::string profileKey;
    std::array<uint32_t, portCount> owner{};
    std::vector<std::shared_ptr<PortModel>> models{nullptr};
    std::array<uint8_t, portCount> faults{};
    std::deque<BusAccess> log;
    std::vector<std::pair<uint16_t, unsigned>> accessRequests;
};

bool PlaceRegister(const XmlObject& element, Space& space) {
    unsigned long address = 0, size = 1, value = 0, writable = 0;
    if (!ReadPortsNumber(element.GetAttributeValue(smbdef::address, ""), address) || address > 0xFFFF ||
        !ReadPortsNumber(element.GetAttributeValue(smbdef::size, "1"), size) || (size != 1 && size != 2 && size != 4) ||
        !ReadPortsNumber(element.GetAttributeValue(xmldef::value, ""), value) ||
        !ReadPortsNumber(element.GetAttributeValue(portsxml::writable, "0"), writable) || writable > 1)
        return false;
    std::vector<uint8_t> bytes;
    for (unsigned long i = 0; i < size && address + i < portCount; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    space.Attach(static_cast<uint16_t>(address), static_cast<unsigned>(bytes.size()),
                 std::make_shared<RegisterModel>(static_cast<uint16_t>(address), bytes, writable == 1));
    return true;
}

bool PlaceScript(const XmlObject& element, Space& space) {
    unsigned long address = 0, value = 0;
    if (!ReadPortsNumber(element.GetAttributeValue(smbdef::address, ""), address) || address > 0xFFFF)
        return false;
    std::istringstream words(element.GetAttributeValue(portsxml::values, ""));
    std::vector<uint8_t> script;
    for (std::string word; words >> word; script.push_back(static_cast<uint8_t>(value)))
        if (!ReadPortsNumber(word, value) || value > 0xFF)
            return false;
    if (script.empty())
        return false;
    space.Attach(static_cast<uint16_t>(address), 1, std::make_shared<ScriptedRegisterModel>(std::move(script)));
    return true;
}

bool PlaceFault(const XmlObject& element, Space& space) {
    unsigned long port = 0, mask = 0;
    if (!ReadPortsNumber(element.GetAttributeValue(xmldef::port, ""), port) || port > 0xFFFF ||
        !ReadPortsNumber(element.GetAttributeValue(portsxml::mask, ""), mask) || mask > 0xFF)
        return false;
    space.SetFault(static_cast<uint16_t>(port), static_cast<uint8_t>(mask));
    return true;
}

// Puts a model of another file's making on the space.
AttachPorts Attacher(Space& space) {
    return [&space](uint16_t first, unsigned count, std::shared_ptr<PortModel> model) {
        space.Attach(first, count, std::move(model));
    };
}

bool PlaceSuperIo(const XmlObject& element, Space& space) { return PlaceSuperIoChip(element, Attacher(space)); }

bool PlaceParallel(const XmlObject& element, Space& space) {
    return PlaceParallelPort(element, Attacher(space), [&space](uint16_t port) { return space.ModelAt(port); });
}

const ModelKind modelKinds[] = {
    {xmldef::port, portsxml::values, PlaceScript}, {xmldef::port, nullptr, PlaceRegister},
    {portsxml::fault, nullptr, PlaceFault},        {superIoTag, nullptr, PlaceSuperIo},
    {parallelPortTag, nullptr, PlaceParallel},
};

void Space::Load() {
    std::string text;
    if (!ReadProfileText(portsxml::file, text))
        return;
    XmlObject document;
    try {
        document = XmlObject(text);
    } catch (const std::exception& error) {
        dbgprintf("%s of %s: %s\n", portsxml::file, CurrentMachine().Describe().c_str(), error.what());
        return;
    }
    for (const XmlObject* element = document.BeginObjects(); element != document.EndObjects(); ++element)
        for (const ModelKind& kind : modelKinds)
            if (kind.Matches(*element)) {
                if (!kind.place(*element, *this))
                    dbgprintf("%s: passed over a %s that does not read\n", portsxml::file, kind.tag);
                break;
            }
}

std::mutex spaceLock;

Space& TheSpace() {
    static Space* space = new Space();  // lives to the end, for models called at exit
    return *space;
}

// Runs one access on the current space under the lock.
template <class Access>
auto OnSpace(Access access) {
    std::lock_guard<std::mutex> hold(spaceLock);
    Space& space = TheSpace();
    space.Refresh();
    return access(space);
}

}  // namespace

bool ReadPortsNumber(const std::string& text, unsigned long& number) {
    if (text.empty() || text[0] == '-')
        return false;
    char* end = nullptr;
    number = std::strtoul(text.c_str(), &end, 0);
    return *end == '\0' && number <= 0xFFFFFFFFul;
}

PortModel::~PortModel() = default;

void ResetPortSpace() {
    std::lock_guard<std::mutex> hold(spaceLock);
    TheSpace().Clear();
}

void AttachPortModel(uint16_t first, unsigned count, std::shared_ptr<PortModel> model) {
    OnSpace([&](Space& space) { space.Attach(first, count, std::move(model)); });
}

std::vector<BusAccess> ReadBusLog() {
    std::lock_guard<std::mutex> hold(spaceLock);
    return TheSpace().Logged();
}

void ClearBusLog() {
    std::lock_guard<std::mutex> hold(spaceLock);
    TheSpace().ClearLog();
}

void SetPortReadFault(uint16_t port, uint8_t mask) {
    OnSpace([&](Space& space) { space.SetFault(port, mask); });
}

std::vector<std::pair<uint16_t, unsigned>> ReadPortAccessRequests() {
    std::lock_guard<std::mutex> hold(spaceLock);
    return TheSpace().AccessRequests();
}

void qhxRequestPortAccess(unsigned short first, unsigned count) {
    OnSpace([&](Space& space) { space.RequestAccess(first, count); });
}

unsigned char qhxIoportinb(unsigned short port) {
    return OnSpace([&](Space& space) {
        uint8_t value = space.InByte(port);
        space.Log(BusAccess::Read, port, 1, value);
        return value;
    });
}

void qhxIoportoutb(unsigned short port, unsigned char value) {
    OnSpace([&](Space& space) {
        space.OutByte(port, value);
        space.Log(BusAccess::Write, port, 1, value);
    });
}

unsigned short qhxIoportinw(unsigned short port) {
    return OnSpace([&](Space& space) {
        auto high = static_cast<uint16_t>(port + 1u);  // wraps at the end of the space
        auto value = static_cast<unsigned short>(space.InByte(port) | (space.InByte(high) << 8));
        space.Log(BusAccess::Read, port, 2, value);
        return value;
    });
}

unsigned int qhxIoportinl(unsigned short port) {
    return OnSpace([&](Space& space) {
        unsigned value = 0;
        for (unsigned i = 0; i < 4; ++i)  // wraps at the end of the space
            value |= unsigned(space.InByte(static_cast<uint16_t>(port + i))) << (8 * i);
        space.Log(BusAccess::Read, port, 4, value);
        return value;
    });
}
