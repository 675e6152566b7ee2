// The management log as the hardware-access layer keeps it: the state file
// "mgmtlog.xml" (a start copy of the profile's file of that name, else an
// empty log), read and replaced whole through a temporary file under a lock
// that also holds between processes, so that the daemon and every other
// process share one log. A state file that does not parse is moved aside,
// never overwritten, and the log starts empty.
#include "platform/jvrcommon/qhx.h"

#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/jvrcommon/machine/MachineState.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

const char* const qhxHvlLogFile = "mgmtlog.xml";

namespace {

const char* const logFile = qhxHvlLogFile;
const char* const lockFile = "mgmtlog.lock";
const char* const logTag = "hvlLog";
// The free-text event: class 33, code 2.
const char* const noteClass = "33";
const char* const noteCode = "2";
const int informational = 2;

struct SeverityName {
    int severity;
    const char* name;
};
const SeverityName severityNames[] = {
    {informational, "Informational"},
    {3, "Caution"},
    {5, "Critical"},
    {6, "Repaired"},
};

std::string SeverityText(int severity) {
    for (const SeverityName& row : severityNames)
        if (row.severity == severity)
            return row.name;
    return std::to_string(severity);
}

std::mutex logMutex;

XmlObject EmptyLog() { return NewElement(logTag); }

// Moves an unreadable state file aside under a name of its own.
void MoveAside() {
    namespace fs = std::filesystem;
    fs::path directory = MachineStateDirectory();
    std::error_code error;
    std::string stamp = std::to_string(std::time(nullptr));
    for (int n = 0; n < 100; ++n) {
        fs::path aside = directory / (std::string(logFile) + ".bad-" + stamp + (n ? "-" + std::to_string(n) : ""));
        if (fs::exists(aside, error))
            continue;
        fs::rename(directory / logFile, aside, error);
        return;
    }
}

XmlObject Parsed(const std::string& text, bool& parsed) {
    parsed = false;
    try {
        XmlObject log(text);
        parsed = !log.GetTag().empty();
        if (parsed)
            return log;
    } catch (const std::exception&) {
    }
    return EmptyLog();
}

// The log as it stands, the lock held: the state file, else the profile's
// start copy, else an empty log.
XmlObject ReadLog() {
    std::string text;
    bool parsed = false;
    if (ReadMachineStateFile(logFile, text)) {
        XmlObject log = Parsed(text, parsed);
        if (!parsed)
            MoveAside();
        return log;
    }
    if (ReadProfileText(logFile, text))
        return Parsed(text, parsed);
    return EmptyLog();
}

// Runs `change` on the log and stores the result, both under the locks.
template <typename Change>
bool ChangeLog(Change change) {
    bool stored = false;
    int cause = 0;
    {
        std::lock_guard<std::mutex> hold(logMutex);
        MachineStateLock lock(lockFile);
        XmlObject log = ReadLog();
        if (!change(log))
            return false;
        stored = WriteMachineStateFile(logFile, log.GetXmlString());
        cause = errno;
    }
    // The cause outlasts the locks' release.
    if (!stored)
        errno = cause;
    return stored;
}

// "MM/DD/YYYY HH:MM", every field zero-padded.
std::string Now() {
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%Y %H:%M", &local);
    return text;
}

// A field of an entry: an element named by the field, with the same name
// as its caption (readers go by either).
void SetField(XmlObject& entry, const char* name, const std::string& value) {
    for (XmlObject* field = entry.BeginObjects(); field != entry.EndObjects(); ++field)
        if (field->CompareTag(name) == 0) {
            field->SetContent(value);
            return;
        }
    XmlObject field = NewElement(name);
    field.SetAttribute(xmldef::caption, name);
    field.SetContent(value);
    entry.AddObject(field);
}

unsigned long EntryNumber(const XmlObject& entry) {
    return std::strtoul(entry.GetAttributeValue(xmldef::index).c_str(), nullptr, 10);
}

// One past the highest entry number of the log.
unsigned long NextIndex(const XmlObject& log) {
    unsigned long highest = 0;
    for (const XmlObject* entry : log.FindObjects(xmldef::hvlEntry))
        if (EntryNumber(*entry) > highest)
            highest = EntryNumber(*entry);
    return highest + 1;
}

}  // namespace

std::string qhxHvlGetLog() {
    std::lock_guard<std::mutex> hold(logMutex);
    MachineStateLock lock(lockFile);
    return ReadLog().GetXmlString();
}

int qhxHvlChangeSeverity(unsigned long entryNumber, int severity) {
    bool found = false;
    bool stored = ChangeLog([&](XmlObject& log) {
        for (XmlObject* entry : log.FindObjects(xmldef::hvlEntry))
            if (EntryNumber(*entry) == entryNumber && !entry->GetAttributeValue(xmldef::index).empty()) {
                SetField(*entry, xmldef::Severity, SeverityText(severity));
                found = true;
            }
        return found;
    });
    if (!found)
        errno = ENOENT;
    return found && stored ? 0 : -1;
}

int qhxHvlClear() {
    bool stored = ChangeLog([](XmlObject& log) {
        log = EmptyLog();
        return true;
    });
    return stored ? 0 : -1;
}

int qhxHvlAppend(const char* text) {
    bool stored = ChangeLog([text](XmlObject& log) {
        XmlObject entry = NewElement(xmldef::hvlEntry);
        entry.SetAttribute(xmldef::index, std::to_string(NextIndex(log)));
        entry.SetAttribute(xmldef::class_x, noteClass);
        entry.SetAttribute(xmldef::code, noteCode);
        std::string now = Now();
        SetField(entry, xmldef::Severity, SeverityText(informational));
        SetField(entry, xmldef::lastUpdate, now);
        SetField(entry, xmldef::initialUpdate, now);
        SetField(entry, xmldef::count, "1");
        SetField(entry, xmldef::Text, text ? text : "");
        log.AddObject(entry);
        return true;
    });
    return stored ? 0 : -1;
}
