#include "ai/DiagConfig.h"

#include "xml/xmldef.h"

#include <atomic>

DiagConfig GlobalDiagConfig;
std::vector<TCAgent*> TCList;
Mutex ExecMutex;

namespace {

std::atomic<FrontEndCallbackFunction> frontEndCallback{nullptr};

}  // namespace

std::string DiagConfig::SetConfig(XmlObject& config) {
    if (const XmlAttribute* language = config.FindAttribute(xmldef::language)) {
        MutexLock hold(lock, LockTries, __LINE__);
        languageCode = language->GetValue();
    }
    return "";
}

std::string DiagConfig::GetLanguageCode() const {
    MutexLock hold(lock, LockTries, __LINE__);
    return languageCode;
}

void SetFrontEndCallback(FrontEndCallbackFunction callback) { frontEndCallback = callback; }

void WriteEventLog(const std::string& component, const std::string& caption, const std::string& description) {
    FrontEndCallbackFunction callback = frontEndCallback;
    if (!callback)
        return;
    XmlObject event;
    event.SetTag("diagEvent");
    event.AddAttribute(xmldef::component, component);
    event.AddAttribute(xmldef::caption, caption);
    event.AddAttribute(xmldef::description, description);
    std::string text = event.GetXmlString();
    callback(text.c_str());
}
