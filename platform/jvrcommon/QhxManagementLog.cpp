// The management log as the hardware-access layer keeps it: the state file
// "mgmtlog.xml" (a start copy of the profile's file of that name, else an
// empty log), replaced whole at each change under a lock that also holds
// between processes.
#include "qhx.h"

#include "MachineProfile.h"
#include "MachineState.h"
#include "XmlObject.h"
#include "xmldef.h"

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

const char* const logFile = "mgmtlog.xml";
const char* const lockFile = "mgmtlog.lock";
const char* const logTag = "hvlLog";
const char* const fieldTag = "field";
// What an entry appended through this layer says of itself.
const char* const noteClass = "Maintenance Note";
const char* const noteSeverity = "Informational";

std::mutex logMutex;

XmlObject EmptyLog() {
    XmlObject log;
    log.SetTag(logTag);
    return log;
}

// The log as it stands; a missing or unreadable one reads as empty.
XmlObject ReadLog() {
    std::string text;
    if (!ReadMachineStateFile(logFile, text) && !ReadProfileText(logFile, text))
        return EmptyLog();
    try {
        XmlObject log(text);
        return log.GetTag().empty() ? EmptyLog() : log;
    } catch (const std::exception&) {
        return EmptyLog();
    }
}

std::string Now() {
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%Y %H:%M", &local);
    return text;
}

void AddField(XmlObject& entry, const char* caption, const std::string& value) {
    XmlObject field;
    field.SetTag(fieldTag);
    field.SetAttribute(xmldef::caption, caption);
    field.SetContent(value);
    entry.AddObject(field);
}

// One past the highest entry number of the log.
long NextIndex(const XmlObject& log) {
    long highest = 0;
    for (const XmlObject* entry : log.FindObjects(xmldef::hvlEntry)) {
        long number = std::strtol(entry->GetAttributeValue(xmldef::index).c_str(), nullptr, 10);
        if (number > highest)
            highest = number;
    }
    return highest + 1;
}

}  // namespace

std::string qhxHvlGetLog() {
    std::lock_guard<std::mutex> hold(logMutex);
    MachineStateLock lock(lockFile);
    return ReadLog().GetXmlString();
}

void qhxHvlClear() {
    std::lock_guard<std::mutex> hold(logMutex);
    MachineStateLock lock(lockFile);
    WriteMachineStateFile(logFile, EmptyLog().GetXmlString());
}

void qhxHvlAppend(const char* text) {
    std::lock_guard<std::mutex> hold(logMutex);
    MachineStateLock lock(lockFile);
    XmlObject log = ReadLog();
    XmlObject entry;
    entry.SetTag(xmldef::hvlEntry);
    entry.SetAttribute(xmldef::index, std::to_string(NextIndex(log)));
    entry.SetAttribute(xmldef::class_x, noteClass);
    entry.SetAttribute(xmldef::code, "0");
    std::string now = Now();
    AddField(entry, "Severity", noteSeverity);
    AddField(entry, xmldef::lastUpdate, now);
    AddField(entry, xmldef::initialUpdate, now);
    AddField(entry, xmldef::count, "1");
    AddField(entry, "Text", text ? text : "");
    log.AddObject(entry);
    WriteMachineStateFile(logFile, log.GetXmlString());
}
