// The operating system's memory statistics (sysinfo, or the machine
// profile's copy of them) as the total-memory device's usage properties.
#include "tc/memory/MemoryUsage.h"

#include "platform/jvrcommon/base/JvrStrings.h"
#include "tc/memory/MemoryDevice.h"
#include "xml/Translator.h"
#include "platform/jvrcommon/qhx.h"

namespace {

struct UsageRow {
    const char* name;
    const char* captionKey;
    unsigned long sysinfo::*statistic;
};

const UsageRow usageRows[] = {
    {"totalRam", "Total RAM", &sysinfo::totalram},    {"freeRam", "Free RAM", &sysinfo::freeram},
    {"sharedRam", "Shared RAM", &sysinfo::sharedram}, {"bufferRam", "Buffer RAM", &sysinfo::bufferram},
    {"totalSwap", "Total swap", &sysinfo::totalswap}, {"freeSwap", "Free swap", &sysinfo::freeswap},
    {"totalHigh", "Total high", &sysinfo::totalhigh}, {"freeHigh", "Free high", &sysinfo::freehigh},
};

const char* const memUnitName = "memUnit";

}  // namespace

void AddMemoryUsage(XmlObject& element, const struct sysinfo& statistics) {
    std::string unitText = Translate("Kbytes");
    // The statistics count units of mem_unit bytes.
    unsigned long long unit = statistics.mem_unit;
    for (const UsageRow& row : usageRows) {
        unsigned long long kilobytes = (static_cast<unsigned long long>(statistics.*row.statistic) * unit) >> 10;
        element.AddProperty(row.name, Translate(row.captionKey), strprintf("%llu %s", kilobytes, unitText.c_str()),
                            xafTechnical);
    }
    element.AddProperty(memUnitName, Translate("Memory unit"), strprintf("%llu %s", unit >> 10, unitText.c_str()),
                        xafTechnical);
}

void GetMemoryUsageInfo(XmlObject& element) {
    // The machine's own statistics: a profile's, never this process's
    // beside a profile's DIMMs.
    struct sysinfo statistics = {};
    if (qhxGetMemoryStatistics(&statistics))
        AddMemoryUsage(element, statistics);
}
