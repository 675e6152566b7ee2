// The web server's default base directory is one of the fixed paths under
// SENTRID_ROOT; SENTRID_WEB_BASE still names it outright.
#include "webserver/os/OSFiles.h"

#include "testsupport/ScopedEnv.h"

#include <gtest/gtest.h>

namespace {

TEST(WebBaseDirectory, DefaultHangsUnderTheRootSetting) {
    struct Case {
        std::optional<std::string> root;
        std::optional<std::string> base;
        const char* expected;
    } cases[] = {
        {std::nullopt, std::nullopt, "/var/spool/tresko/wbem"},
        {std::string("/tmp/root"), std::nullopt, "/tmp/root/var/spool/tresko/wbem"},
        {std::string("/tmp/root"), std::string("/srv/wbem"), "/srv/wbem"},
    };
    for (const Case& c : cases) {
        ScopedEnv root("SENTRID_ROOT", c.root);
        ScopedEnv base(OSBaseDirectoryVariable, c.base);
        OSSetBaseDirectory(nullptr);
        char buffer[260];
        EXPECT_STREQ(c.expected, OSGetBaseDirectory(buffer, sizeof buffer));
    }
    OSSetBaseDirectory(nullptr);
}

}  // namespace
