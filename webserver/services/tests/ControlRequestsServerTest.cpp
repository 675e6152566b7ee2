// The control requests between this machine's server processes come only
// from a local client naming this machine. These bind the fixed ports.
#include "RequestFixture.h"
#include "WorkingSet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ControlRequests = RequestTest;

TEST_F(ControlRequests, OnlyALocalClientNamingThisMachineIsServed) {
    struct Case {
        const char* options;
        bool refused;
    } cases[] = {
        {"", false},
        {"-H 'Host: localhost:2381'", false},
        {"--interface 127.0.0.2", true},
        {"-H 'Host: elsewhere.example'", true},
    };
    for (const char* path : {"/Proxy/Verify?Name=nobody", "/PROXY/REGISTRATION", "/Proxy/Reconnect?Version=0.0.0.1",
                             "/proxy/ResetClientCAs"})
        for (const Case& c : cases) {
            // The installation's forwarding key: what is left to refuse is
            // who sends it.
            std::string key = std::string("-H 'Tresko-Forwarding-Key: ") + ws->ForwardingSecret + "' ";
            std::string code = Code(Curl(key + c.options + " 'https://127.0.0.1:2381" + path + "'"));
            if (c.refused)
                EXPECT_EQ(code, "403") << path << " " << c.options;
            else
                EXPECT_NE(code, "403") << path << " " << c.options;
        }
}

}  // namespace
