// The devices a test page left out of the job it started, kept with that
// job's caption and tests, so that the status line of the job says they
// were not tested.
#include "ui/vek/private/quicktest/JobLeftOut.h"

#include "xml/xmldef.h"

#include <string>

namespace {

// What identifies a job: its caption and, in order, the device, test and
// component of each of its children of the tag (runTest in the command,
// diagUpdate in the engine's status).
std::string JobKey(const XmlObject& job, const char* rowTag) {
    std::string key = job.GetAttributeValue(xmldef::caption);
    for (const XmlObject* row = job.BeginObjects(); row != job.EndObjects(); ++row) {
        if (row->CompareTag(rowTag) != 0)
            continue;
        for (const char* name : {xmldef::device, xmldef::test, xmldef::component}) {
            key += '\0';
            key += row->GetAttributeValue(name);
        }
    }
    return key;
}

struct KeptJob {
    std::string key;
    std::size_t devicesLeftOut = 0;
};

// The pages hold the application mutex while they read or keep it.
KeptJob kept;

}  // namespace

void RememberDevicesLeftOut(const XmlObject& run, std::size_t devices) {
    kept.key = devices ? JobKey(run, xmldef::runTest) : std::string();
    kept.devicesLeftOut = devices;
}

std::size_t DevicesLeftOut(const XmlObject& jobStatus) {
    if (!kept.devicesLeftOut || JobKey(jobStatus, xmldef::diagUpdate) != kept.key)
        return 0;
    return kept.devicesLeftOut;
}
