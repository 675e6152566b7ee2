// The merged help as the help viewer gets it: an in-process server over
// HTTPS with the test extension at "/test", whose ini file names its
// contents; after the agent configuration is set up again, "/tzkhelp.hhc"
// is the merged file with the extension's links made absolute.
#include "webserver/core/AgentConfiguration.h"
#include "testsupport/webserver/TestExtensionServer.h"
#include "webserver/core/WebServicesSeam.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class HelpPages : public TestExtensionServerTest {
protected:
    void Write(const std::string& name, const std::string& text) {
        std::string path = files + "/" + name;
        RunCommand("mkdir -p \"$(dirname '" + path + "')\"");
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string Get(const std::string& path) {
        return RunCommand("curl -s -k --max-time 20 -w '|%{http_code}' 'https://127.0.0.1:2381" + path + "'").output;
    }
};

TEST_F(HelpPages, TheMergedContentsAreServedFromTheHomePage) {
    Write("test.ini", "[CommonHomePage]\r\nName=Test\r\nHelpContents=help\\toc.hhc\r\n");
    Write("help/toc.hhc",
          "<html>\r\n<ul>\r\n<li><object type=\"text/sitemap\">\r\n<param name=\"Name\" value=\"Probe\">\r\n"
          "<param name=\"Local\" value=\"probe.htm\">\r\n</object>\r\n</ul>\r\n</html>\r\n");
    SetupAgentConfiguration(ws);
    EXPECT_EQ(Get("/tzkhelp.hhc"),
              "<html>\r\n<ul>\r\n  <li><object type=\"text/sitemap\">\r\n    <param name=\"Name\" value=\"Probe\">\r\n"
              "    <param name=\"Local\" value=\"/test/help/probe.htm\">\r\n  </object>\r\n</ul>\r\n</html>\r\n|200");
    // The help a later run no longer finds is gone from the pages too.
    Write("test.ini", "[CommonHomePage]\r\nName=Test\r\n");
    SetupAgentConfiguration(ws);
    std::string gone = Get("/tzkhelp.hhc");
    EXPECT_EQ(gone.substr(gone.rfind('|')), "|404");
}

}  // namespace
