// The server's tags on pages of an in-process server: the status page of a
// refused request, a page of object tags in a headless browser with a
// query that holds a backslash and a quote, and settings posted to a page
// that shows the working set.
#include "testsupport/webserver/TestExtensionServer.h"
#include "testsupport/webserver/ProvenCurl.h"
#include "testsupport/Requirements.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tests reach the server over HTTPS as a client would. Write puts a .frm form into the files
// directory, and Curl or a browser then asks for it under /test/ with the ending .htm, so the form
// has to be written before the request.
class SystemTagPages : public TestExtensionServerTest {
protected:
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(files + "/" + name, std::ios::binary) << text;
    }
    // The write-out option appends a bar and the status code to the body, so a reply reads "plain
    // local tag|200". Callers split at the last bar, since a body may hold bars of its own. The
    // options pass through a shell, which is why callers quote the URL.
    static std::string Curl(const std::string& options) {
        return RunCommand("curl -s -k --max-time 20 -w '|%{http_code}' " + ProvenCurlOptions(options)).output;
    }
};

// The head's tags define the script objects, and the body's script reads them into one line of the
// out element. If an object is undefined the assignment fails, and the END mark is then missing
// from the element.
const char objectPage[] =
    "<html><head><title>objects</title><script>\n"
    "<!.ObjectWorkingSet>\n<!.ObjectHTTPRequest>\n<!.ObjectIsapiExtension>\n<!.ObjectIsapiProperties>\n"
    "<!.ObjectConnectionData>\n<!.ObjectIsapiECB>\n"
    "</script></head><body>\n<table><!.TableDisplayTags></table>\n<div id=out></div>\n"
    "<script>document.getElementById('out').textContent = 'MV=' + WorkingSet.MajorVersion + '|REQ=' + "
    "HTTPRequest.Request + '|EXT=' + IsapiExtension.length + '|CON=' + ConnectionDataCount + '|END';</script>\n"
    "</body></html>\n";

TEST_F(SystemTagPages, TheStatusPageOfARefusedRequest) {
    // Without --path-as-is curl would resolve the dot segments itself and ask for /test/b.htm.
    std::string page = Curl("--path-as-is 'https://127.0.0.1:2381/test/a/../b.htm'");
    EXPECT_EQ(page.substr(page.rfind('|') + 1), "403");
    EXPECT_NE(page.find("HTTP Status 403, Forbidden"), std::string::npos) << page;
    EXPECT_NE(page.find("HTTP Server Version 5.94.0"), std::string::npos) << page;
    EXPECT_NE(page.find("Request: /test/a/../b.htm"), std::string::npos) << page;
}

// A status that a tag sets while the page is expanded is the reply's; the
// expanded page stays its body.
TEST_F(SystemTagPages, AStatusATagSetsReachesTheReply) {
    Write("log.frm", "<h1>Log</h1><!.LogFileInformation>");
    for (const char* options : {"", "--http1.0"}) {
        std::string page = Curl(std::string(options) + " 'https://127.0.0.1:2381/test/log.htm'");
        EXPECT_EQ(page.substr(page.rfind('|') + 1), "403") << options << ": " << page;
        // Position 0 shows that the expanded form opens the body, so no status page took its
        // place.
        EXPECT_EQ(page.find("<h1>Log</h1></pre>ACCESS DENIED - Administrator login required.<pre>"), 0u) << page;
    }
    Write("plain.frm", "plain <!.Tag>");
    EXPECT_EQ(Curl("'https://127.0.0.1:2381/test/plain.htm'"), "plain local tag|200");
}

TEST_F(SystemTagPages, APostedDeviceIdShowsInTheSameResponseEscaped) {
    Write("objects.frm", objectPage);
    std::string page = Curl("--data-binary 'DeviceId=dev\"1</script>' 'https://127.0.0.1:2381/test/objects.htm'");
    EXPECT_EQ(page.substr(page.rfind('|') + 1), "200") << page;
    // The quote gains a backslash and the less-than sign becomes \x3c, because a literal closing
    // script tag would end the script element even inside a string.
    EXPECT_NE(page.find("this.DeviceId = \"dev\\\"1\\x3c/script>\";\r\n"), std::string::npos) << page;
    EXPECT_NE(page.find("this.MajorVersion = 5;\r\n"), std::string::npos) << page;
}

TEST_F(SystemTagPages, ObjectTagsLoadInABrowserWithAQuoteAndABackslashInTheQuery) {
    const char* browsers[] = {"/usr/bin/chromium", "/usr/bin/chromium-browser"};
    std::string browser;
    for (const char* candidate : browsers)
        if (access(candidate, X_OK) == 0)
            browser = candidate;
    if (browser.empty())
        SKIP_FOR_WANT_OF("chromium", "no chromium installed");
    Write("objects.frm", objectPage);
    std::string profile = scratch.File("profile");
    // Four backslashes in this literal are two for the shell, which passes one on inside double
    // quotes, so the browser gets q=a\b'c.
    CommandResult result = RunCommand("timeout 60 " + browser +
                                      " --headless --no-sandbox --disable-gpu --ignore-certificate-errors "
                                      "--no-first-run --user-data-dir=" +
                                      profile +
                                      " --enable-logging=stderr --v=0 --dump-dom "
                                      "\"https://127.0.0.1:2381/test/objects.htm?q=a\\\\b'c\" 2>" +
                                      scratch.File("console.txt"));
    std::ifstream consoleFile(scratch.File("console.txt"));
    std::string console((std::istreambuf_iterator<char>(consoleFile)), std::istreambuf_iterator<char>());
    // The query as the browser sent it, backslash and all.
    std::string query;
    {
        // The server runs in this process and shares the record, so the query is copied under the
        // record's lock.
        std::lock_guard<std::mutex> hold(TheTestExtensionRecord().lock);
        query = TheTestExtensionRecord().query;
    }
    EXPECT_NE(query.find('\\'), std::string::npos) << query;
    EXPECT_NE(result.output.find("MV=5|REQ=" + query + "|EXT=2|CON="), std::string::npos) << result.output << console;
    EXPECT_NE(result.output.find("|END</div>"), std::string::npos) << result.output;
    EXPECT_EQ(console.find("CONSOLE"), std::string::npos) << console;
    EXPECT_EQ(console.find("Uncaught"), std::string::npos) << console;
}

}  // namespace
