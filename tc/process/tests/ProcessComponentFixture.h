// The built libchecksys.so, loaded with dlopen as the engine loads it, in a
// scratch directory holding what the component's directory holds, on a
// machine profile of the test's own (SENTRID_MACHINE) with a state directory
// of its own. Every string the component returns is freed with delete[].
#pragma once

#include "testsupport/XmlChildren.h"
#include "framework/tests/CallbackRecorder.h"
#include "framework/tests/ComponentDirectory.h"
#include "framework/tests/ComponentLibrary.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "framework/tests/XmlTestHelpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace processtest {

const std::string kConfig = "<diagConfig language='en' component='checksys' debugEnabled='0' factoryEnabled='0' />";

inline ComponentLibrary& Library() {
    static ComponentLibrary library;
    return library;
}

class ProcessComponent : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Library().handle) {
            ASSERT_NO_THROW(Library().Load(std::string(COMPONENT_DIR) + "/libchecksys.so"));
        }
    }

    void SetUp() override {
        ASSERT_NE(Library().handle, nullptr);
        ASSERT_NO_THROW(
            previousDirectory = EnterComponentDirectory(dir, COMPONENT_DIR, {"checksys.en.xml", "checksys.err.xml"}));
        TranslatorInitialize("en");
        CallbackRecorder::Reset();
        Start(kConfig);
    }
    void TearDown() override {
        Library().uninitialize(nullptr);
        TranslatorInitialize("");
        EXPECT_EQ(chdir(previousDirectory.c_str()), 0);
    }

    static void Start(const std::string& config) {
        Library().initialize(config.c_str());
        Adopt(Library().setCallback(&CallbackRecorder::Callback));
    }
    static std::string Execute(const std::string& command) {
        return Adopt(Library().executeXMLCommand(command.c_str()));
    }
    static XmlObject Reply(const std::string& command) { return XmlObject(Execute(command)); }
    static XmlObject Identify() { return Reply("<id/>"); }
    // A run of a test of process0 (identified first); `more` adds attributes.
    static XmlObject Run(const std::string& test, const std::string& more = "") {
        return Reply("<runTest device='process0' test='" + test + "' component='checksys' " + more + "/>");
    }

    // The machine's CMOS image in the profile: zeros but for the bytes given.
    void WriteCmos(const std::vector<std::pair<unsigned, unsigned char>>& bytes) {
        std::string image(256, '\0');
        for (const auto& [index, value] : bytes)
            image[index] = static_cast<char>(value);
        profile.Write("cmos.bin", image);
    }

    ScratchDir dir;
    ScratchDir profile;
    ScratchDir state;
    ScopedEnv machine{"SENTRID_MACHINE", profile.path};
    ScopedEnv stateDirectory{"SENTRID_STATE_DIR", state.path};
    ScopedEnv console{"SENTRID_DEBUG_CONSOLE", std::string()};
    std::string previousDirectory;
};

// The result's error element, or null.
inline const XmlObject* ErrorOf(const XmlObject& result) {
    std::vector<const XmlObject*> errors = Children(result, "error");
    return errors.empty() ? nullptr : errors.front();
}

inline std::string OutputOf(const XmlObject& result) {
    std::vector<const XmlObject*> outputs = Children(result, "output");
    return outputs.empty() ? std::string() : outputs.front()->GetContent();
}

}  // namespace processtest
