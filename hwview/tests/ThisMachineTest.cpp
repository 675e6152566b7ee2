// The library on this machine, without a root prefix, as root and as an
// unprivileged user: the interrupts' owners become devices, and no count,
// controller word or trigger does.
#include "hwview/HardwareResources.h"

#include "testsupport/Requirements.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/Unprivileged.h"

#include <gtest/gtest.h>

#include <cctype>
#include <dlfcn.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::set<std::string> DeviceNames() {
    std::set<std::string> names;
    for (int i = 0; i < GetRegDeviceCount(); ++i) {
        HrvDeviceInfo info;
        if (GetRegDevice(static_cast<unsigned>(i), &info))
            names.insert(info.name);
    }
    return names;
}

// What this test would call a misread: a name that is a number, a count
// column, or a controller word with its trigger.
std::string Misread(const std::set<std::string>& names) {
    for (const std::string& name : names) {
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            return name;
        for (const char* word : {"IO-APIC", "PCI-MSI", "XT-PIC", "-edge", "-fasteoi", "-level"})
            if (name.find(word) != std::string::npos)
                return name;
    }
    return "";
}

// Checks the snapshot; returns an empty text when it is sound.
std::string CheckSnapshot() {
    RegistryDeviceShutdown();
    const std::set<std::string> names = DeviceNames();
    std::string problem = Misread(names);
    if (!problem.empty())
        return "misread device name: " + problem;
    // Each numbered line of today's kernels: the counts, the chip, its
    // interrupt with the trigger ("4-edge"), then the owners. An owner of
    // one word (the last word or one ended by a comma) must be a device.
    std::ifstream interrupts("/proc/interrupts");
    std::string line;
    while (std::getline(interrupts, line)) {
        std::istringstream words(line);
        std::string word, first;
        words >> first;
        if (first.empty() || !std::isdigit(static_cast<unsigned char>(first[0])))
            continue;
        bool afterTrigger = false;
        while (words >> word) {
            if (afterTrigger) {
                std::string rest;
                std::getline(words, rest);
                bool whole = rest.find_first_not_of(' ') == std::string::npos || word.back() == ',';
                if (word.back() == ',')
                    word.pop_back();
                if (whole && !names.count(word))
                    return "owner missing: " + word;
                break;
            }
            size_t dash = word.find('-');
            afterTrigger = dash != std::string::npos && dash > 0 && word.find_first_not_of("0123456789") == dash &&
                           dash + 1 < word.size();
        }
    }
    std::string document = qhxGetHWResourceInfo();
    if (document.find("osHWResources") == std::string::npos)
        return "no document";
    RegistryDeviceShutdown();
    return "";
}

// The registry calls are found by their plain names; the four calls with
// decorated names are not.
TEST(ThisMachine, LibraryLoadsWithPlainNames) {
    Dl_info loaded;
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&GetRegDeviceCount), &loaded), 0);
    ASSERT_NE(std::string(loaded.dli_fname).find("libhwview.so"), std::string::npos) << loaded.dli_fname;
    void* library = ::dlopen(loaded.dli_fname, RTLD_NOW);
    ASSERT_NE(library, nullptr) << ::dlerror();
    for (const char* name :
         {"GetRegDeviceCount", "GetRegDevice", "GetRegResourceCount", "GetRegResource", "GetRegStringCount",
          "GetRegString", "GetRegKeyString", "GetRegDriverCount", "GetRegDriver", "GetResourceTypeDescr",
          "qhxGetHWResourceInfo", "GetLocalConfigString", "WriteLocalConfigString"})
        EXPECT_NE(::dlsym(library, name), nullptr) << name;
    for (const char* name : {"RegistryDeviceInit", "RegistryDeviceShutdown", "RegistryDeviceInitCheck", "strim"})
        EXPECT_EQ(::dlsym(library, name), nullptr) << name;
    using CountCall = int (*)();
    auto count = reinterpret_cast<CountCall>(::dlsym(library, "GetRegDeviceCount"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count(), GetRegDeviceCount());
    ::dlclose(library);
    RegistryDeviceShutdown();
}

TEST(ThisMachine, OwnersOfInterruptsBecomeDevices) {
    ScopedEnv prefix("SENTRID_ROOT", std::nullopt);
    EXPECT_EQ(CheckSnapshot(), "");
    EXPECT_GT(GetRegDeviceCount(), 0);
    RegistryDeviceShutdown();
}

TEST(ThisMachine, AsAnUnprivilegedUser) {
    if (::geteuid() != 0)
        SKIP_FOR_WANT_OF("root", "only root can become another user");
    ScopedEnv prefix("SENTRID_ROOT", std::nullopt);
    EXPECT_EQ(AsUnprivilegedUser([] { return CheckSnapshot(); }), "");
}

}  // namespace
