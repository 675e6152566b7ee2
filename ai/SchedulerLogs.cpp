// The test log (counts per test of a device) and the error log (failures
// and their distinct errors), kept in memory and saved in the log directory.
#include "ai/Dir.h"
#include "xml/DebugOutput.h"
#include "ai/DiagConfig.h"
#include "ai/JobStatusStore.h"
#include "ai/Scheduler.h"
#include "ai/SchedulerDebug.h"
#include "ai/SchedulerNames.h"
#include "ai/WriteFailure.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/smbdef.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

std::string LogPath(const char* fileName) {
    if (LogDirectory.empty())
        ReadLogDirectory();
    return LogDirectory + fileName;
}

// Whether an entry of the log directory mentions the file's name. An empty
// directory text stands for the working directory.
bool DirectoryMentions(const char* fileName) {
    std::unique_ptr<Dir> dir(Dir::newDir(LogDirectory.empty() ? "." : LogDirectory.c_str()));
    while (dir->hasMoreFiles())
        if (dir->nextFile().find(fileName) != std::string::npos)
            return true;
    return false;
}

// The server's serial number from the SMBIOS system information.
std::string SystemSerialNumber() {
    XmlObject smbios(qhxGetSmbiosInfo());
    for (const XmlObject* structure : smbios.FindObjects(xmldef::structure)) {
        if (structure->CompareAttributeValue(xmldef::type, "1") != 0)
            continue;
        for (const XmlObject* property : structure->FindObjects(xmldef::property))
            if (property->CompareAttributeValue(xmldef::name, smbdef::serialNumber) == 0)
                return property->GetAttributeValue(xmldef::value, "");
        return "";
    }
    return "";
}

void Count(XmlObject& record, const std::string& counter) {
    int count = std::atoi(record.GetAttributeValue(counter, "0").c_str());
    record.SetAttribute(counter, count + 1);
}

// The error for a log that could not be written, put on the job status
// (once: the job's end and a later save may both fail): the job's results
// are not on disk, and its status says so in place of a job that merely
// passed.
XmlObject UnwrittenLog(const std::string& path, const std::string& cause) {
    XmlObject error = WriteFailureError(path, cause);
    dbgprintf("Scheduler: %s %s: %s\n", schedname::logWriteFailure, path.c_str(), cause.c_str());
    if (!pJobStatus)
        return error;
    for (const XmlObject* present : pJobStatus->FindObjects(xmldef::error))
        if (present->GetAttributeValue(xmldef::caption, "") == schedname::logWriteFailure &&
            present->GetContent() == error.GetContent())
            return error;
    pJobStatus->AddObject(error);
    return error;
}

// A log written again after all: its error on the job status ends.
void LogWritten(const std::string& path) {
    if (!pJobStatus)
        return;
    const std::string prefix = path + ": ";
    for (XmlObject* present : pJobStatus->FindObjects(xmldef::error))
        if (present->GetAttributeValue(xmldef::caption, "") == schedname::logWriteFailure &&
            present->GetContent().compare(0, prefix.size(), prefix) == 0) {
            pJobStatus->DeleteObject(present);
            return;
        }
}

}  // namespace

namespace {

// One of the engine's two logs: the element in memory (made by the first
// read), its empty form, its file in the log directory and the debug file it
// is dumped to. The caller holds StatusMutex.
struct EngineLog {
    XmlObject*& log;
    const char* stub;
    const char* fileName;
    const char* debugFile;
    bool withSerialNumber;  // the server's serial number is recorded on a read
    bool dumpReadsInSetup;  // reads are dumped also inside the setup environment

    // The log; the first read loads it from its file and saves it back.
    std::string Get() const {
        if (log) {
            if (dumpReadsInSetup || !std::getenv("QUILLON"))
                WriteDebugDump(debugFile, *log);
            return log->GetXmlString();
        }
        log = new XmlObject(stub);
        std::string path = LogPath(fileName);
        if (DirectoryMentions(fileName)) {
            // A file that does not load (missing, empty) leaves the empty log;
            // one that is not XML raises, and the empty log stays in memory.
            XmlObject loaded;
            if (loaded.LoadFromFile(path, false, false, -1) && !loaded.GetTag().empty())
                *log = loaded;
        }
        if (withSerialNumber) {
            std::string serial = SystemSerialNumber();
            if (!serial.empty())
                log->SetAttribute("systemSerialNumber", serial);
        }
        log->SaveToFile(path, false);
        return log->GetXmlString();
    }

    // "false" before the first read; the log, or the error for a log that
    // could not be written (UnwrittenLog; the file stays as it was).
    std::string Save() const {
        if (!log)
            return "false";
        std::string path, cause;
        if (!Write(path, cause))
            return UnwrittenLog(path, cause).GetXmlString();
        return log->GetXmlString();
    }

    // Writes the log when it is in memory; false with the file's path (as
    // the log directory names it) and the cause when it could not be written (the file stays as it was).
    bool Write(std::string& path, std::string& cause) const {
        if (!log)
            return true;
        path = LogPath(fileName);
        if (log->SaveToFile(path, false)) {
            LogWritten(path);
            return true;
        }
        cause = std::strerror(errno);
        return false;
    }

    // Empty before the first read. The empty log is written first: one that
    // could not be written leaves the log as it was, in memory and on disk,
    // and the reply is the error naming the file and the cause.
    std::string Clear() const {
        if (!log)
            return "";
        XmlObject cleared(stub);
        std::string path = LogPath(fileName);
        if (!cleared.SaveToFile(path, false)) {
            std::string cause = std::strerror(errno);
            dbgprintf("Scheduler: %s %s: %s\n", schedname::logWriteFailure, path.c_str(), cause.c_str());
            return WriteFailureError(path, cause).GetXmlString();
        }
        LogWritten(path);
        *log = cleared;
        WriteDebugDump(debugFile, *log);
        return log->GetXmlString();
    }
};

const EngineLog testLog{pTestLog, "<diagOutput type=\"TestLog\"/>", "testlog.xml", "testtab.log", false, true};
const EngineLog errorLog{pErrorLog, "<diagOutput type=\"ErrorLog\"/>", "errorlog.xml", "errortab.log", true, false};

}  // namespace

std::string Scheduler::GetTestLog() {
    MutexLock status(StatusMutex, LockTries, __LINE__);
    return testLog.Get();
}

std::string Scheduler::GetErrorLog() {
    MutexLock status(StatusMutex, LockTries, __LINE__);
    return errorLog.Get();
}

std::string Scheduler::SaveTestLog() {
    MutexLock status(StatusMutex, LockTries, __LINE__);
    return testLog.Save();
}

std::string Scheduler::SaveErrorLog() {
    MutexLock status(StatusMutex, LockTries, __LINE__);
    return errorLog.Save();
}

std::string Scheduler::ClearTestLog() {
    MutexLock status(StatusMutex, LockTries, __LINE__);
    return testLog.Clear();
}

std::string Scheduler::ClearErrorLog() {
    MutexLock status(StatusMutex, LockTries, __LINE__);
    return errorLog.Clear();
}

void Scheduler::SaveLogFiles() {
    for (const EngineLog* engineLog : {&testLog, &errorLog}) {
        std::string path, cause;
        if (!engineLog->Write(path, cause))
            UnwrittenLog(path, cause);
    }
}

// The caller holds StatusMutex (StatusUpdateEvent).
void Scheduler::UpdateTestLog(XmlObject& result) {
    if (!pTestLog)
        return;
    StatusInfo info(result);
    std::string counter;
    if (info.currentState == xmldef::invalid)
        counter = "InvalidCount";
    else if (info.currentState == xmldef::passed)
        counter = "PassedCount";
    else if (info.currentState == xmldef::failed)
        counter = "FailedCount";
    if (!counter.empty() && info.test != xmldef::invalid && info.device != xmldef::invalid &&
        result.CompareTag(schedname::testResult) == 0) {
        std::string slot = result.GetAttributeValue(schedname::Slot, "");
        bool matched = false;
        for (XmlObject* record = pTestLog->BeginObjects(); record != pTestLog->EndObjects(); ++record) {
            if (!slot.empty())
                record->SetAttribute(schedname::Slot, slot);
            if (compare_nocase(record->GetAttributeValue(xmldef::test, ""), info.test) != 0 ||
                compare_nocase(record->GetAttributeValue(xmldef::device, ""), info.device) != 0)
                continue;
            Count(*record, counter);
            if (!info.testCaption.empty() && info.testCaption != xmldef::invalid)
                record->SetAttribute(schedname::TestCaption, info.testCaption);
            record->SetAttribute(xmldef::testTime, info.testTime);
            matched = true;
        }
        if (!matched) {
            XmlObject record = NewElement("TestLogRecord");
            record.SetAttribute(xmldef::test, info.test);
            record.SetAttribute(xmldef::device, info.device);
            record.SetAttribute(schedname::TestCaption, info.testCaption);
            record.SetAttribute(xmldef::testTime, info.testTime);
            record.SetAttribute(counter, std::string("1"));
            pTestLog->AddObject(record);
        }
    }
    UpdateTestTimeAttr(*pTestLog);
}

// The caller holds StatusMutex (StatusUpdateEvent).
void Scheduler::UpdateErrorLog(XmlObject& result) {
    if (!pErrorLog)
        return;
    StatusInfo info(result);
    if (info.currentState == xmldef::failed && result.CompareTag(schedname::testResult) == 0) {
        const XmlObject* error = nullptr;
        for (const XmlObject* child = result.BeginObjects(); child != result.EndObjects() && !error; ++child)
            if (child->CompareTag(xmldef::error) == 0)
                error = child;
        bool matched = false;
        for (XmlObject* record = pErrorLog->BeginObjects(); record != pErrorLog->EndObjects(); ++record) {
            if (compare_nocase(record->GetAttributeValue(xmldef::test, ""), info.test) != 0 ||
                compare_nocase(record->GetAttributeValue(xmldef::device, ""), info.device) != 0)
                continue;
            matched = true;
            Count(*record, "FailedCount");
            if (!error)
                continue;
            // The recorded error with the same caption, compared as it is
            // (captions may hold any character).
            std::string caption = error->GetAttributeValue(xmldef::caption, "");
            XmlObject* same = nullptr;
            for (XmlObject* kept : record->FindMatchingObjects("testResult/error", ""))
                if (compare_nocase(kept->GetAttributeValue(xmldef::caption, ""), caption) == 0) {
                    same = kept;
                    break;
                }
            if (same) {
                // Replaced in place, so that it keeps its place in the tree.
                same->SetContent(error->GetContent());
                same->SetAttributeList(error->GetAttributeList());
                same->RemoveAllObjects();
                for (const XmlObject* part = error->BeginObjects(); part != error->EndObjects(); ++part)
                    same->AddObject(*part);
            } else
                record->AddObject(result);
        }
        if (!matched) {
            std::time_t now = std::time(nullptr);
            char when[64] = "";
            ctime_r(&now, when);
            XmlObject record = NewElement("ErrorLogRecord");
            record.SetAttribute(xmldef::device, info.device);
            record.SetAttribute(xmldef::test, info.test);
            record.SetAttribute("time", std::string(when));
            record.SetAttribute("FailedCount", std::string("1"));
            record.AddObject(result);
            pErrorLog->AddObject(record);
        }
    }
    UpdateTestTimeAttr(*pErrorLog);
}
