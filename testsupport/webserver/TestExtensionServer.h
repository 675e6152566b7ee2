// An in-process server (ServerFixture.h) with the test extension at "/test"
// serving the scratch directory's "testfiles", anonymous users allowed, and
// its HTTPS port taking connections.
#pragma once

#include "testsupport/webserver/ServerFixture.h"
#include "testsupport/webserver/TestExtension.h"
#include "webserver/core/UserOptions.h"

#include <sys/stat.h>

class TestExtensionServerTest : public ServerTest {
protected:
    WorkingSet* ws = nullptr;
    std::string files;
    // Flags of the test extension (default: serialised per URL).
    uint32_t extensionFlags = 0x8;

    void SetUp() override {
        ServerTest::SetUp();
        ws = Start();
        ASSERT_NE(ws, nullptr);
        files = scratch.File("testfiles");
        mkdir(files.c_str(), 0755);
        ASSERT_NE(RegisterTestExtension(ws, files, extensionFlags), nullptr);
        AllowAnonymousUsers();
        ASSERT_TRUE(Eventually([] { return Connects(2381); }));
    }
    // A registration makes the master register with itself again, which
    // resets the options: anonymous access is set after that.
    void AllowAnonymousUsers() {
        ASSERT_TRUE(Eventually([this] { return Registered(ws); }));
        TzkWexoConfigureUserOptions(ws, "AnonymousAccess", "on");
    }
};
