// The control requests between this machine's server processes come only
// from a local client naming this machine, or from another process of the
// installation that forwards a browser's request with its key. These bind
// the fixed ports.
#include "testsupport/webserver/RequestFixture.h"
#include "webserver/core/WorkingSet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ControlRequests = RequestTest;

TEST_F(ControlRequests, OnlyALocalClientNamingThisMachineIsServed) {
    struct Case {
        bool key;
        const char* options;
        bool refused;
    } cases[] = {
        {true, "", false},
        {true, "-H 'Host: localhost:2381'", false},
        {true, "--interface 127.0.0.2", true},
        {false, "--interface 127.0.0.2", true},
        {false, "-H 'Host: elsewhere.example'", true},
        // A forwarded request keeps the browser's Host header.
        {true, "-H 'Host: elsewhere.example'", false},
    };
    for (const char* path : {"/Proxy/Verify?Name=nobody", "/PROXY/REGISTRATION", "/Proxy/Reconnect?Version=0.0.0.1",
                             "/proxy/ResetClientCAs", "/Proxy/ReloadIniFile", "/Proxy/LookupTag/test?StringSystemName",
                             "/Proxy/TranslateTag/test?Name"})
        for (const Case& c : cases) {
            std::string key = c.key ? std::string("-H 'Tresko-Forwarding-Key: ") + ws->ForwardingSecret + "' " : "";
            std::string code = Code(Curl(key + c.options + " 'https://127.0.0.1:2381" + path + "'"));
            if (c.refused)
                EXPECT_EQ(code, "403") << path << " " << c.key << " " << c.options;
            else
                EXPECT_NE(code, "403") << path << " " << c.key << " " << c.options;
        }
}

}  // namespace
