// The engine's settings, its configuration file and its process-wide state.
#include "ai/DiagConfig.h"

#include "xml/xmldef.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

DiagConfig GlobalDiagConfig;
std::vector<TCAgent*> TCList;
Mutex ExecMutex;

namespace {

// Atomic, so the front end can register or change its callback while another thread writes an
// event.
std::atomic<FrontEndCallbackFunction> frontEndCallback{nullptr};

const char* const diagConfigFile = "diagconfig.xml";
const char* const damagedSuffix = ".bad";

// A damaged file that could not be moved aside is read on every start of a
// reader: it is told once.
std::atomic<bool> keptDamagedTold{false};

void TellDamaged(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    WriteEventLog("jvri", "Damaged engine configuration", line);
}

}  // namespace

std::string DiagConfig::SetConfig(XmlObject& config) {
    if (const XmlAttribute* language = config.FindAttribute(xmldef::language)) {
        MutexLock hold(lock, LockTries, __LINE__);
        languageCode = language->GetValue();
    }
    return "";
}

// Returns a copy taken under the lock, so the caller's text stays whole when SetConfig changes the
// language afterwards.
std::string DiagConfig::GetLanguageCode() const {
    MutexLock hold(lock, LockTries, __LINE__);
    return languageCode;
}

XmlObject ReadDiagConfigFile() {
    XmlObject config;
    std::string reason;
    // A directory in the file's place is no damaged file: it stays, and is
    // told once.
    std::error_code code;
    // This test has to come before the load: the failure path below renames whatever is in the
    // file's place, and a directory would be moved aside too.
    if (std::filesystem::is_directory(diagConfigFile, code)) {
        // The exchange returns the old value, so only the first caller finds false and reports,
        // even when several threads arrive together.
        if (!keptDamagedTold.exchange(true))
            TellDamaged("The engine configuration " + std::filesystem::absolute(diagConfigFile, code).string() +
                        " cannot be read (" + std::strerror(EISDIR) +
                        "): the diagnostics start with their default settings, and no change of them is kept.");
        return config;
    }
    try {
        config.LoadFromFile(diagConfigFile, false, false, -1);
        return config;
    } catch (const std::exception& error) {
        // The parser's words, without the piece of the document it adds.
        reason = error.what();
        // Cuts at the line end or the XML declaration, whichever comes first: "bad tag\n<?xml ..."
        // becomes "bad tag". When neither occurs, both searches give npos and the whole text
        // stays.
        reason = reason.substr(0, std::min(reason.find('\n'), reason.find("<?xml")));
    }
    std::error_code ignored;
    std::string path = std::filesystem::absolute(diagConfigFile, ignored).string();
    std::string aside = path + damagedSuffix;
    // Replaces an earlier ".bad" file. A successful move leaves the told flag alone, so a new file
    // damaged later is reported again.
    if (std::rename(path.c_str(), aside.c_str()) == 0) {
        TellDamaged("The engine configuration " + path + " is damaged (" + reason + "): it is set aside as " + aside +
                    ", and the diagnostics start with their default settings.");
    } else if (!keptDamagedTold.exchange(true)) {
        TellDamaged("The engine configuration " + path + " is damaged (" + reason + ") and cannot be set aside (" +
                    std::strerror(errno) + "): the diagnostics start with their default settings.");
    }
    // A fresh tree, so nothing of a partly loaded file gets through.
    return XmlObject();
}

void SetFrontEndCallback(FrontEndCallbackFunction callback) { frontEndCallback = callback; }

void WriteEventLog(const std::string& component, const std::string& caption, const std::string& description) {
    // Read once into a local, so the pointer tested is the one called even if another thread
    // changes it in between.
    FrontEndCallbackFunction callback = frontEndCallback;
    if (!callback)
        return;
    XmlObject event;
    event.SetTag("diagEvent");
    event.AddAttribute(xmldef::component, component);
    event.AddAttribute(xmldef::caption, caption);
    event.AddAttribute(xmldef::description, description);
    std::string text = event.GetXmlString();
    // The text lives only until this function returns, so a callback that needs it longer must
    // copy it.
    callback(text.c_str());
}
