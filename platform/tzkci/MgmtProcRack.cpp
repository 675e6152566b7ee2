// The simulated rack: its chassis, blades, health records and SRAM from the
// profile, and the answers of a chassis controller to the OEM requests that
// read them.
#include "platform/tzkci/MgmtProcCodes.h"
#include "platform/tzkci/MgmtProcRack.h"

#include "platform/jvrcommon/machine/MachineProfile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

namespace tzkci {
namespace rack {
namespace {

using Bytes = std::vector<uint8_t>;

using namespace codes;
const int cmdRead = 4;
const int cmdRemoteCopy = 6;
const size_t serialSize = 16;
const size_t vornSize = 21;
const size_t vornFirstPart = 12;
const size_t tolvSize = 6;
const size_t quabbSize = 8;
const size_t switchSize = 3;
const size_t sramSize = 32;
const int componentChassis = 1;
const int componentBlade = 2;
const int componentHealth = 3;
const int componentSerial = 4;
const int productPower = 3;    // Vorn by index, Tolv at index 0
const int productNetwork = 2;  // switches by index, Quabb at index 0
const uint8_t secondPart = 0x80;
const size_t maxLogged = 4096;

struct Chassis {
    uint16_t icmb = 0, prev = 0, next = 0;
    uint16_t recordId = 0, productId = 0;
    uint8_t manufacturer = 0, fwMajor = 0, fwMinor = 0, powerZone = 0;
    std::string serial;
    std::vector<Bytes> blades;                    // 5 bytes each
    std::map<std::pair<int, int>, Bytes> health;  // (product id, index) -> answer
    std::map<int, Bytes> sram;                    // instance -> contents
};

struct Rack {
    std::mutex mutex;
    std::vector<Chassis> chassis;  // the own chassis first
    std::vector<RackSim::Request> log;
};

Rack& TheRack() {
    static Rack* rack = new Rack;  // outlives the simulator's thread
    return *rack;
}

Chassis* Find(Rack& rack, uint16_t icmb) {
    for (Chassis& chassis : rack.chassis)
        if (chassis.icmb == icmb)
            return &chassis;
    return nullptr;
}

// The chassis whose controller a request reached.
Chassis* Addressed(Rack& rack, const Route& route) {
    if (rack.chassis.empty())
        return nullptr;
    return route.bridged ? Find(rack, route.icmb) : &rack.chassis.front();
}

// The chain as the controller of `self` lists it: itself first, then the
// others in the profile's order.
std::vector<const Chassis*> ListedBy(const Rack& rack, const Chassis& self) {
    std::vector<const Chassis*> list{&self};
    for (const Chassis& chassis : rack.chassis)
        if (&chassis != &self)
            list.push_back(&chassis);
    return list;
}

void PutLittle(Bytes& out, uint16_t value) {
    out.push_back(uint8_t(value & 0xFF));
    out.push_back(uint8_t(value >> 8));
}

void PutBig(Bytes& out, uint16_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value & 0xFF));
}

Bytes ChassisRecord(const Chassis& chassis) {
    Bytes out;
    PutLittle(out, chassis.recordId);
    out.push_back(chassis.manufacturer);
    PutLittle(out, 0);
    PutLittle(out, chassis.productId);
    PutBig(out, chassis.icmb);
    PutBig(out, chassis.prev);
    PutBig(out, chassis.next);
    out.push_back(chassis.fwMajor);
    out.push_back(chassis.fwMinor);
    out.push_back(chassis.powerZone);
    return out;
}

Bytes Serial(const Chassis& chassis) {
    Bytes out(serialSize, 0);
    std::copy_n(chassis.serial.begin(), std::min(chassis.serial.size(), serialSize), out.begin());
    return out;
}

// A component of the chassis `self` (or of the chain it lists) by index.
uint8_t Component(const Rack& rack, const Chassis& self, int component, int index, Bytes& answer) {
    if (component == componentBlade) {
        if (index >= int(self.blades.size()))
            return completionNotPresent;
        answer = self.blades[size_t(index)];
        return 0;
    }
    if (component == componentChassis || component == componentSerial) {
        std::vector<const Chassis*> list = ListedBy(rack, self);
        if (index >= int(list.size()))
            return completionNotPresent;
        answer = component == componentChassis ? ChassisRecord(*list[size_t(index)]) : Serial(*list[size_t(index)]);
        return 0;
    }
    return completionNotPresent;
}

uint8_t Health(const Chassis& self, int productId, int index, Bytes& answer) {
    auto found = self.health.find({productId, index});
    if (found == self.health.end())
        return completionNotPresent;
    answer = found->second;
    return 0;
}

// Command 4 to the controller of `self`: {component, index low, index high}
// or {3, product id low, product id high, index}.
uint8_t Direct(const Rack& rack, const Chassis& self, const uint8_t* data, size_t length, Bytes& answer) {
    if (length >= 1 && data[0] == componentHealth) {
        if (length != 4)
            return completionBadLength;
        return Health(self, data[1] | data[2] << 8, data[3], answer);
    }
    if (length != 3)
        return completionBadLength;
    return Component(rack, self, data[0], data[1] | data[2] << 8, answer);
}

// Command 6 to the own controller, its copy of a remote chassis: {component,
// ICMB high, ICMB low, index low, index high} or {1, ICMB high, ICMB low,
// product id low, product id high, index}.
uint8_t RemoteCopy(const Rack& rack, const uint8_t* data, size_t length, Bytes& answer) {
    if (length != 5 && length != 6)
        return completionBadLength;
    const Chassis* chassis = nullptr;
    for (const Chassis& candidate : rack.chassis)
        if (candidate.icmb == (data[1] << 8 | data[2]))
            chassis = &candidate;
    if (!chassis)
        return completionNotPresent;
    if (length == 6)
        return Health(*chassis, data[3] | data[4] << 8, data[5], answer);
    return Component(rack, *chassis, data[0], data[3] | data[4] << 8, answer);
}

// ---- The profile ------------------------------------------------------------

bool Number(const std::string& word, unsigned long limit, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(word.c_str(), &end, 0);
    return !word.empty() && end && !*end && value <= limit;
}

// The next `count` words of a line, each a number up to `limit`.
bool Numbers(std::istringstream& words, std::vector<unsigned long>& values, size_t count, unsigned long limit) {
    std::string word;
    for (size_t i = 0; i < count; ++i) {
        unsigned long value;
        if (!(words >> word) || !Number(word, limit, value))
            return false;
        values.push_back(value);
    }
    return true;
}

bool ByteList(std::istringstream& words, Bytes& bytes) {
    std::string word;
    while (words >> word) {
        unsigned long value;
        if (!Number(word, 0xFF, value))
            return false;
        bytes.push_back(uint8_t(value));
    }
    return true;
}

// Reads the words after a line's name: a new chassis, or a record of a
// chassis listed before it. False when they do not read.
using LineReader = bool (*)(Rack& rack, std::istringstream& words);

bool ReadChassis(Rack& rack, std::istringstream& words) {
    std::vector<unsigned long> v;
    if (!Numbers(words, v, 3, 0xFFFF) || !Numbers(words, v, 1, 0xFFFF) || !Numbers(words, v, 1, 0xFF) ||
        !Numbers(words, v, 1, 0xFFFF) || !Numbers(words, v, 3, 0xFF))
        return false;
    Chassis chassis;
    chassis.icmb = uint16_t(v[0]);
    chassis.prev = uint16_t(v[1]);
    chassis.next = uint16_t(v[2]);
    chassis.recordId = uint16_t(v[3]);
    chassis.manufacturer = uint8_t(v[4]);
    chassis.productId = uint16_t(v[5]);
    chassis.fwMajor = uint8_t(v[6]);
    chassis.fwMinor = uint8_t(v[7]);
    chassis.powerZone = uint8_t(v[8]);
    std::string serial, extra;
    if (!(words >> serial) || serial.size() > serialSize || (words >> extra) || Find(rack, chassis.icmb))
        return false;
    chassis.serial = serial;
    rack.chassis.push_back(chassis);
    return true;
}

// The chassis named by a line's first number.
Chassis* Owner(Rack& rack, std::istringstream& words) {
    std::vector<unsigned long> v;
    return Numbers(words, v, 1, 0xFFFF) ? Find(rack, uint16_t(v[0])) : nullptr;
}

bool ReadBlade(Rack& rack, std::istringstream& words) {
    Chassis* chassis = Owner(rack, words);
    std::vector<unsigned long> v;
    if (!chassis || !Numbers(words, v, 1, 0xFF) || !Numbers(words, v, 1, 0xFFFF))
        return false;
    Bytes blade{uint8_t(v[0]), 0, 0};
    PutLittle(blade, uint16_t(v[1]));
    chassis->blades.push_back(blade);
    return true;
}

// A health record at (product id, index) of `size` bytes.
bool ReadHealth(Chassis* chassis, std::istringstream& words, int productId, int index, size_t size) {
    Bytes bytes;
    if (!chassis || !ByteList(words, bytes) || bytes.size() != size)
        return false;
    chassis->health[{productId, index}] = bytes;
    return true;
}

bool ReadVorn(Rack& rack, std::istringstream& words) {
    Chassis* chassis = Owner(rack, words);
    std::vector<unsigned long> v;
    Bytes bytes;
    if (!chassis || !Numbers(words, v, 1, 0x7F) || v[0] == 0 || !ByteList(words, bytes) || bytes.size() != vornSize)
        return false;
    // Read in two parts: the first 12 bytes, then the rest at index | 0x80.
    int index = int(v[0]);
    chassis->health[{productPower, index}] = Bytes(bytes.begin(), bytes.begin() + vornFirstPart);
    chassis->health[{productPower, index | secondPart}] = Bytes(bytes.begin() + vornFirstPart, bytes.end());
    return true;
}

bool ReadTolv(Rack& rack, std::istringstream& words) {
    return ReadHealth(Owner(rack, words), words, productPower, 0, tolvSize);
}

bool ReadQuabb(Rack& rack, std::istringstream& words) {
    return ReadHealth(Owner(rack, words), words, productNetwork, 0, quabbSize);
}

bool ReadSwitch(Rack& rack, std::istringstream& words) {
    Chassis* chassis = Owner(rack, words);
    std::vector<unsigned long> v;
    if (!chassis || !Numbers(words, v, 1, 0xFF) || v[0] == 0)
        return false;
    return ReadHealth(chassis, words, productNetwork, int(v[0]), switchSize);
}

bool ReadSram(Rack& rack, std::istringstream& words) {
    Chassis* chassis = Owner(rack, words);
    std::vector<unsigned long> v;
    Bytes bytes;
    if (!chassis || !Numbers(words, v, 1, 0xFF) || !ByteList(words, bytes) || bytes.size() > sramSize)
        return false;
    bytes.resize(sramSize, 0);
    chassis->sram[int(v[0])] = bytes;
    return true;
}

struct LineRow {
    const char* name;
    LineReader read;
};

const LineRow lineRows[] = {
    {"rack-chassis", ReadChassis}, {"rack-blade", ReadBlade},   {"rack-vorn", ReadVorn}, {"rack-tolv", ReadTolv},
    {"rack-quabb", ReadQuabb},     {"rack-switch", ReadSwitch}, {"rack-sram", ReadSram},
};

// ---- SRAM -------------------------------------------------------------------

const uint8_t sramRead = 'R';
const uint8_t sramWrite = 'W';
const size_t sramHeader = 10;  // op, n, three addresses (low byte first), instance, length

}  // namespace

void Load() {
    Rack& rack = TheRack();
    std::lock_guard<std::mutex> lock(rack.mutex);
    rack.chassis.clear();
    std::string text;
    if (!ReadProfileText("mgmtproc.txt", text))
        return;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name;
        if (!(words >> name))
            continue;
        for (const LineRow& row : lineRows)
            if (name == row.name)
                row.read(rack, words);  // a line that does not read is passed over
    }
}

bool Answer(const Route& route, int netFn, int cmd, const uint8_t* data, size_t length, uint8_t& completion,
            Bytes& answer) {
    if (netFn != netFnOem || (cmd != cmdRead && cmd != cmdRemoteCopy))
        return false;
    Rack& rack = TheRack();
    std::lock_guard<std::mutex> lock(rack.mutex);
    if (rack.log.size() >= maxLogged)  // a long run keeps only the latest
        rack.log.erase(rack.log.begin());
    rack.log.push_back({route.bridged, route.icmb, cmd, Bytes(data, data + length)});
    answer.clear();
    Chassis* self = Addressed(rack, route);
    if (!self)
        completion = completionNotPresent;
    else if (cmd == cmdRead)
        completion = Direct(rack, *self, data, length, answer);
    else  // only the own controller keeps copies of the others
        completion = route.bridged ? completionInvalid : RemoteCopy(rack, data, length, answer);
    if (completion != 0)
        answer.clear();
    return true;
}

Bytes Sram(const uint8_t* request, size_t length) {
    const Bytes failed{1};
    if (length < sramHeader || (request[0] != sramRead && request[0] != sramWrite))
        return failed;
    int n = request[1];
    uint16_t icmb = uint16_t(request[4] | request[5] << 8);
    int instance = request[8];
    size_t count = request[9];
    if (count > sramSize || (request[0] == sramWrite && length != sramHeader + count))
        return failed;
    Rack& rack = TheRack();
    std::lock_guard<std::mutex> lock(rack.mutex);
    Chassis* chassis = n == 1 ? (rack.chassis.empty() ? nullptr : &rack.chassis.front()) : Find(rack, icmb);
    if (!chassis || n < 1 || n > 3)
        return failed;
    Bytes& memory = chassis->sram[instance];
    memory.resize(sramSize, 0);
    if (request[0] == sramWrite) {
        std::copy_n(request + sramHeader, count, memory.begin());
        return {0};
    }
    Bytes reply{0};
    reply.insert(reply.end(), memory.begin(), memory.begin() + long(count));
    return reply;
}

}  // namespace rack

std::vector<RackSim::Request> RackSim::Requests() {
    rack::Rack& rack = rack::TheRack();
    std::lock_guard<std::mutex> lock(rack.mutex);
    return rack.log;
}

void RackSim::Forget() {
    rack::Rack& rack = rack::TheRack();
    std::lock_guard<std::mutex> lock(rack.mutex);
    rack.log.clear();
}

std::vector<uint8_t> RackSim::SramOf(uint16_t icmb, int instance) {
    rack::Rack& rack = rack::TheRack();
    std::lock_guard<std::mutex> lock(rack.mutex);
    rack::Chassis* chassis = rack::Find(rack, icmb);
    if (!chassis)
        return {};
    auto found = chassis->sram.find(instance);
    return found == chassis->sram.end() ? std::vector<uint8_t>{} : found->second;
}

}  // namespace tzkci
