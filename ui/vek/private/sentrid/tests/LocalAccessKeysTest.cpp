// The local access keys of the web server's generated settings file: set
// for a while and put back, an empty old value removing the key again.
#include "ui/vek/private/sentrid/daemon/LocalAccessKeys.h"

#include "webserver/os/OSFiles.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

class LocalAccessKeys : public ::testing::Test {
protected:
    ScratchDir scratch;
    ScopedEnv base{OSBaseDirectoryVariable, scratch.path};
    std::string file = scratch.File("homepage/tzkwexdx.ini");

    void SetUp() override {
        OSSetBaseDirectory(nullptr);
        mkdir(scratch.File("homepage").c_str(), 0755);
    }
    void TearDown() override { OSSetBaseDirectory(nullptr); }
    void Write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    std::string Read() {
        std::ostringstream text;
        text << std::ifstream(file, std::ios::binary).rdbuf();
        return text.str();
    }
};

TEST_F(LocalAccessKeys, SetThenPutBackLeavesTheFileAsItWas) {
    const struct {
        const char* name;
        std::string before;
        std::string during;
        std::string oldEnabled;
        std::string oldType;
    } cases[] = {
        {"without the keys", "[WEXDConfiguration]\nPort=1\n",
         "[WEXDConfiguration]\nPort=1\nLocalAccessEnabled=true\nLocalAccessType=Anonymous\n", "", ""},
        {"with the keys", "[WEXDConfiguration]\nLocalAccessEnabled=false\nLocalAccessType=Administrator\n",
         "[WEXDConfiguration]\nLocalAccessEnabled=true\nLocalAccessType=Anonymous\n", "false", "Administrator"},
    };
    for (const auto& c : cases) {
        Write(c.before);
        std::string oldEnabled = SetLocalAccessEnabled("true");
        std::string oldType = SetLocalAccessType("Anonymous");
        EXPECT_EQ(oldEnabled, c.oldEnabled) << c.name;
        EXPECT_EQ(oldType, c.oldType) << c.name;
        EXPECT_EQ(Read(), c.during) << c.name;
        EXPECT_EQ(SetLocalAccessEnabled(oldEnabled), "true") << c.name;
        EXPECT_EQ(SetLocalAccessType(oldType), "Anonymous") << c.name;
        EXPECT_EQ(Read(), c.before) << c.name;
    }
}

TEST_F(LocalAccessKeys, WithoutTheFileNothingIsWritten) {
    EXPECT_EQ(SetLocalAccessEnabled("true"), "");
    EXPECT_EQ(SetLocalAccessType(""), "");
    struct stat information;
    EXPECT_NE(stat(file.c_str(), &information), 0);
}

}  // namespace
