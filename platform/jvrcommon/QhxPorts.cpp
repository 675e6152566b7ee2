// Port I/O reads of the simulated machine. The profile's "ports.xml" lists
// the registers that answer: `port` elements with an address, a size in
// bytes (1, 2 or 4; default 1) and a value, numbers in C notation. A register
// of several bytes fills consecutive byte ports, lowest byte first, as the
// processor reads them. Every byte port that nothing answers reads 0xFF, so
// a word read of an empty address gives 0xFFFF. The real machine's ports are
// never touched: there every read gives the empty-bus value.
//
// A byte register may instead carry a script, `values` ("0x00 0x00 0x60"):
// the reads of this process take its values in turn (counted per profile)
// and the last one stays
// (a UART's line status that turns ready after some polls). Byte writes
// (qhxIoportoutb) reach no port: each is appended to the state file
// "port-writes.log" as "<port> <value>" ("0x03FB 0x80") and changes nothing
// that reads return.
#include "qhx.h"

#include "DebugOutput.h"
#include "JvrStrings.h"
#include "MachineProfile.h"
#include "MachineState.h"
#include "XmlObject.h"
#include "smbdef.h"
#include "xmldef.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

const char* const portsFile = "ports.xml";
const char* const writeLogFile = "port-writes.log";
const char* const scriptAttribute = "values";
const unsigned emptyBus = 0xFF;

// The number in C notation ("0x0C82", "3202", "010"); false when the text is
// not one whole number of at most 32 bits.
bool ReadNumber(const std::string& text, unsigned long& number) {
    if (text.empty())
        return false;
    char* end = nullptr;
    number = std::strtoul(text.c_str(), &end, 0);
    return *end == '\0' && number <= 0xFFFFFFFFul && text[0] != '-';
}

using PortSpace = std::map<unsigned, unsigned>;  // byte port -> byte
using PortScripts = std::map<unsigned, std::vector<unsigned>>;  // byte port -> values in turn

// The profile's "ports.xml"; false when there is none or it does not parse
// (said in the debug output when `report` is set).
bool ReadPortsDocument(XmlObject& document, bool report) {
    std::string text;
    if (!ReadProfileText(portsFile, text))
        return false;
    try {
        document = XmlObject(text);
    } catch (const std::exception& error) {
        if (report)
            dbgprintf("%s of %s: %s\n", portsFile, CurrentMachine().Describe().c_str(), error.what());
        return false;
    }
    return true;
}

std::mutex scriptLock;
// (profile directory, byte port) -> reads so far in this process
std::map<std::pair<std::string, unsigned>, size_t> scriptReads;

// The scripted byte registers of the profile; a script with a value that is
// not a byte is passed over.
PortScripts ReadPortScripts() {
    PortScripts scripts;
    XmlObject document;
    if (!ReadPortsDocument(document, false))
        return scripts;
    for (const XmlObject* port : document.FindObjects(xmldef::port)) {
        unsigned long address = 0, value = 0;
        std::string script = port->GetAttributeValue(scriptAttribute, "");
        if (script.empty() || !ReadNumber(port->GetAttributeValue(smbdef::address, ""), address) || address > 0xFFFF)
            continue;
        std::istringstream words(script);
        std::vector<unsigned> values;
        bool good = true;
        for (std::string word; words >> word;) {
            good = good && ReadNumber(word, value) && value <= 0xFF;
            values.push_back(static_cast<unsigned>(value));
        }
        if (good && !values.empty())
            scripts[static_cast<unsigned>(address)] = values;
    }
    return scripts;
}

// The profile's byte ports; a register that does not read as numbers is
// passed over.
PortSpace ReadPortSpace() {
    PortSpace space;
    XmlObject document;
    if (!ReadPortsDocument(document, true))
        return space;
    for (const XmlObject* port : document.FindObjects(xmldef::port)) {
        unsigned long address = 0, size = 1, value = 0;
        std::string sizeText = port->GetAttributeValue(smbdef::size, "1");
        if (!ReadNumber(port->GetAttributeValue(smbdef::address, ""), address) || address > 0xFFFF ||
            !ReadNumber(sizeText, size) || (size != 1 && size != 2 && size != 4) ||
            !ReadNumber(port->GetAttributeValue(xmldef::value, ""), value))
            continue;
        for (unsigned long i = 0; i < size && address + i <= 0xFFFF; ++i)
            space[static_cast<unsigned>(address + i)] = (value >> (8 * i)) & 0xFF;
    }
    return space;
}

unsigned ReadByte(const PortSpace& space, unsigned port) {
    auto found = space.find(port & 0xFFFF);
    return found == space.end() ? emptyBus : found->second;
}

}  // namespace

unsigned short qhxIoportinw(unsigned short port) {
    PortSpace space = ReadPortSpace();
    return static_cast<unsigned short>(ReadByte(space, port) | (ReadByte(space, port + 1u) << 8));
}

unsigned char qhxIoportinb(unsigned short port) {
    PortScripts scripts = ReadPortScripts();
    auto scripted = scripts.find(port);
    if (scripted != scripts.end()) {
        std::lock_guard<std::mutex> guard(scriptLock);
        size_t turn = scriptReads[{CurrentMachine().directory, port}]++;
        const std::vector<unsigned>& values = scripted->second;
        return static_cast<unsigned char>(values[turn < values.size() ? turn : values.size() - 1]);
    }
    return static_cast<unsigned char>(ReadByte(ReadPortSpace(), port));
}

void qhxIoportoutb(unsigned short port, unsigned char value) {
    if (CurrentMachine().kind == MachineSource::RealMachine)
        return;
    AppendMachineStateLine(writeLogFile, strprintf("0x%04X 0x%02X", port, value));
}
