// The total-memory device's usage properties from fixed statistics, and its
// Tenacore-memory structure from the health driver's information.
#include "tc/memory/tests/MemoryComponentRun.h"

#include "tc/memory/MemoryDevice.h"
#include "tc/memory/MemoryUsage.h"
#include "testsupport/SmbiosBytes.h"
#include "tc/memory/TenacoreInfo.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace memorytest;

namespace {

// One statistics record serves both cases with only mem_unit changed, so each expected value
// follows from the same raw counts. Every pass fills a fresh element, which keeps properties from
// an earlier pass out of the comparison.
TEST(MemoryUsage, NinePropertiesInTheirMemoryUnit) {
    struct sysinfo statistics = {};
    statistics.totalram = 1000000;
    statistics.freeram = 250000;
    statistics.sharedram = 1024;
    statistics.bufferram = 2048;
    statistics.totalswap = 4096;
    // Three units show the order of the arithmetic: 3 * 4096 / 1024 gives 12, while dividing by
    // 1024 first would give 0. With a unit of 1 the same count rounds down to 0 Kbytes.
    statistics.freeswap = 3;
    statistics.totalhigh = 0;
    statistics.freehigh = 0;
    struct Case {
        unsigned unit;
        // Values stand in the order of the names list below and are matched by index. The ninth is
        // the unit itself, also converted to K: 1 becomes 0 and 4096 becomes 4.
        std::vector<std::string> values;
    } cases[] = {
        {1,
         {"976 Kbytes", "244 Kbytes", "1 Kbytes", "2 Kbytes", "4 Kbytes", "0 Kbytes", "0 Kbytes", "0 Kbytes",
          "0 Kbytes"}},
        // The unit applies before the conversion to K, in 64 bits.
        {4096,
         {"4000000 Kbytes", "1000000 Kbytes", "4096 Kbytes", "8192 Kbytes", "16384 Kbytes", "12 Kbytes", "0 Kbytes",
          "0 Kbytes", "4 Kbytes"}},
    };
    const std::vector<std::string> names = {"totalRam", "freeRam",   "sharedRam", "bufferRam", "totalSwap",
                                            "freeSwap", "totalHigh", "freeHigh",  "memUnit"};
    for (const Case& c : cases) {
        statistics.mem_unit = c.unit;
        XmlObject element;
        AddMemoryUsage(element, statistics);
        // A mismatch must end the test here, because the loop dereferences the object at each
        // index without a null check.
        ASSERT_EQ(Names(element, xmldef::property), names);
        for (size_t i = 0; i < names.size(); ++i) {
            const XmlObject* property = element.GetObjectAt(static_cast<unsigned>(i));
            EXPECT_EQ(property->GetAttributeValue(xmldef::value, ""), c.values[i]) << names[i] << " unit " << c.unit;
            EXPECT_EQ(property->GetAttributeValue(xmldef::techDetail, ""), "1");
        }
    }

    // Large memory does not wrap around.
    statistics.mem_unit = 4096;
    // 2^32 units of 2^12 bytes make 2^44 bytes, or 2^34 K, the 17179869184 expected below. The
    // count alone already exceeds 32 bits, so a narrower type anywhere on the way would lose it.
    statistics.totalram = 0x100000000ul;  // 16 TB in pages
    XmlObject element;
    AddMemoryUsage(element, statistics);
    EXPECT_EQ(Attribute(Named(element, xmldef::property, "totalRam"), xmldef::value), "17179869184 Kbytes");
}

// A test machine: only its system record, with that product name.
void WriteSystemRecord(const ScratchDir& profile, const std::string& product) {
    // In a type 1 record the leading bytes 1 and 2 are one-based references into the string list,
    // so the manufacturer is "Orvane" and the product name is the argument. The zeros refer to no
    // string.
    smbiosbytes::Bytes table = smbiosbytes::Join(
        {smbiosbytes::Structure(1, 0x0100, {1, 2, 0, 0}, {"Orvane", product}), smbiosbytes::EndOfTable()});
    // Building the string from the iterator range keeps the table's zero bytes, at which a C
    // string would end.
    profile.Write("smbios.bin", std::string(table.begin(), table.end()));
}

// The total-memory device the component identifies on the profile (an
// empty element when there is none).
XmlObject TotalMemory(const ScratchDir& profile) {
    // Each call runs a new identification, so files written to the profile since the last call
    // take effect.
    ComponentRun run(profile.path);
    XmlObject result = run.Identify();
    const XmlObject* total = Named(result, xmldef::device, "memory0");
    // The device is returned by copy because the pointer refers into the local result, which ends
    // with this function.
    return total ? *total : XmlObject();
}

// The total-memory device reports the statistics of the machine it
// describes: a profile's copy of them, never this process's beside a
// profile's DIMMs.
TEST(MemoryUsage, TheProfilesStatisticsOrNone) {
    ScratchDir profile;
    WriteSystemRecord(profile, "Sarveo CX8500");
    // The profile is captured by reference and identified again on each call, so the same lambda
    // serves before and after the statistics file is written. It answers "none" for a missing
    // property and for a missing device alike.
    auto totalRam = [&]() -> std::string {
        XmlObject total = TotalMemory(profile);
        const XmlObject* property = Named(total, xmldef::property, "totalRam");
        return property ? Attribute(property, xmldef::value) : "none";
    };
    EXPECT_EQ(totalRam(), "none");
    profile.Write("root/proc/meminfo", "MemTotal:       98763528 kB\nMemFree:        95102340 kB\n");
    EXPECT_EQ(totalRam(), "98763528 Kbytes");
}

// A test machine with the health driver, the given Tenacore information
// and a system product name.
class Tenacore : public ::testing::Test {
protected:
    // Each test gets its own directory, but the cases within one test share it, so Machine has to
    // write every file that varies between them.
    ScratchDir profile;

    // The information goes between the root tags unescaped, which lets a case supply broken XML.
    // The health driver is represented by an empty file whose presence is what counts.
    void Machine(const std::string& information, const std::string& product = "Sarveo CX8500") {
        WriteSystemRecord(profile, product);
        profile.Write("health-driver", "");
        profile.Write("tenacore-memory.xml", "<tenacoreMemory>" + information + "</tenacoreMemory>");
    }

    // The Tenacore structure's properties as "name=value", or "none".
    std::string Structure() {
        XmlObject total = TotalMemory(profile);
        // A missing device gets its own answer, so an expected "none" also confirms that the
        // device was identified and only its structure is absent.
        if (total.GetTag().empty())
            return "no device";
        const XmlObject* structure = Named(total, xmldef::structure, "tenacoreMemory");
        if (!structure)
            return "none";
        std::string text;
        // Properties are joined in the order the structure holds them, so the expected strings
        // check order as well as content.
        for (const XmlObject* property : Children(*structure, xmldef::property))
            text += (text.empty() ? "" : " ") + property->GetAttributeValue(xmldef::name, "") + "=" +
                    property->GetAttributeValue(xmldef::value, "");
        return text;
    }
};

std::string Property(const std::string& name, const std::string& value) {
    return "<property name=\"" + name + "\" caption=\"" + name + " caption\" value=\"" + value + "\"/>";
}

const std::string twoModules = Property("numberOfModules", "2");

TEST_F(Tenacore, CasesInOrder) {
    // These flags outlive a single identification, so they are cleared once to make the first
    // cases independent of tests run earlier in the process.
    for (std::atomic<bool>& flag : SupportedFlag)
        flag = false;
    // Order matters, since a capability seen in one case carries into later ones. Hotplug,
    // announced with "1", still lets configuredHotplug through in the next case, while
    // configuredForOnlineSpare stays hidden until supportsOnlineSpare has been seen. The limits
    // are tested from both sides: 2 and 1023 modules pass, 1 and 1024 do not; 15 cartridges pass,
    // 16 drop the whole structure.
    struct Case {
        const char* what;
        std::string information;
        const char* product;
        std::string expected;
    } cases[] = {
        {"two modules, no cartridge count", twoModules, "Sarveo CX8500", "numberOfModules=2"},
        {"one module", Property("numberOfModules", "1"), "Sarveo CX8500", "none"},
        {"no module count", Property("numberOfCartridges", "2"), "Sarveo CX8500", "none"},
        {"1023 modules, 15 cartridges", Property("numberOfCartridges", "15") + Property("numberOfModules", "1023"),
         "Sarveo CX8500", "numberOfCartridges=15 numberOfModules=1023"},
        {"1024 modules", Property("numberOfModules", "1024"), "Sarveo CX8500", "none"},
        {"16 cartridges", Property("numberOfCartridges", "16") + twoModules, "Sarveo CX8500", "none"},
        {"a workstation", twoModules, "Sarveo Workstation W2", "none"},
        {"setting without its capability", twoModules + Property("configuredForRaid", "Yes"), "Sarveo CX8500",
         "numberOfModules=2"},
        {"capability \"no\" in any case hides its setting",
         Property("supportsRaid", "nO") + twoModules + Property("configuredForRaid", "Yes"), "Sarveo CX8500",
         "numberOfModules=2"},
        {"capability Yes shows the setting, its value as Yes or No",
         Property("supportsRaid", "Yes") + Property("supportsHotplug", "1") + Property("supportsVerify", "") +
             twoModules + Property("configuredForRaid", "Enabled") + Property("configuredHotplug", "NO") +
             Property("configuredForVerify", ""),
         "Sarveo CX8500", "numberOfModules=2 configuredForRaid=Yes configuredHotplug=No configuredForVerify=Yes"},
        {"a capability once supported stays supported",
         twoModules + Property("configuredHotplug", "yes") + Property("configuredForOnlineSpare", "Yes"),
         "Sarveo CX8500", "numberOfModules=2 configuredHotplug=Yes"},
        {"flags are recorded without a structure",
         Property("supportsOnlineSpare", "Yes") + Property("numberOfModules", "1"), "Sarveo CX8500", "none"},
        {"... and used in the next identification", twoModules + Property("configuredForOnlineSpare", "No"),
         "Sarveo CX8500", "numberOfModules=2 configuredForOnlineSpare=No"},
        {"names in any case", Property("NUMBEROFMODULES", "3") + Property("ConfiguredForRAID", "Yes"), "Sarveo CX8500",
         "NUMBEROFMODULES=3 ConfiguredForRAID=Yes"},
        {"information that is not XML", "<property", "Sarveo CX8500", "none"},
    };
    // The flags must not be cleared inside this loop, or the cases that rely on an earlier
    // capability would lose their settings.
    for (const Case& c : cases) {
        Machine(c.information, c.product);
        EXPECT_EQ(Structure(), c.expected) << c.what;
    }
}

TEST_F(Tenacore, WithoutTheHealthDriverNothingIsAdded) {
    Machine(twoModules);
    // The modules and product are those that yield a structure in the first case above, so
    // removing this file is the only difference that can explain "none".
    std::filesystem::remove(profile.File("health-driver"));
    EXPECT_EQ(Structure(), "none");
}

}  // namespace
