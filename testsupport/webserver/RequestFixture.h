// A master started in-process with the test extension at "/test" (files in
// "testfiles" of the scratch directory) and anonymous access on, and curl
// to talk to it. Tests that use it bind the fixed ports.
#pragma once

#include "webserver/http/RequestLimits.h"
#include "testsupport/webserver/ProvenCurl.h"
#include "testsupport/webserver/TestExtensionServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

class RequestTest : public TestExtensionServerTest {
protected:
    void SetUp() override {
        TestExtensionServerTest::SetUp();
        WriteFile("hello.txt", "hello, world\n");
        WriteFile("page.frm", "<html>page template</html>");
    }
    void TearDown() override {
        SetRequestLimits({16384, 65536, 200, 268435456u});
        ServerTest::TearDown();
    }
    void WriteFile(const std::string& name, const std::string& text) {
        std::ofstream(files + "/" + name, std::ios::binary) << text;
    }
    // curl with the given options, a program that proves itself with an
    // Origin of the server unless the options bring their own marks
    // (ProvenCurlOptions); the output holds the status line's code after a
    // final "|".
    static CommandResult Curl(const std::string& options) {
        return RunCommand("curl -s -k --max-time 20 -w '|%{http_code}' " + ProvenCurlOptions(options));
    }
    // The same with exactly the options given.
    static CommandResult RawCurl(const std::string& options) {
        return RunCommand("curl -s -k --max-time 20 -w '|%{http_code}' " + options);
    }
    static std::string Code(const CommandResult& result) { return result.output.substr(result.output.rfind('|') + 1); }
    static std::string Body(const CommandResult& result) { return result.output.substr(0, result.output.rfind('|')); }
};
