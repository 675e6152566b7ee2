// The one name of a requested path: runs of slashes and "." segments
// resolved, everything else as it was asked; and the path the forwarding's
// route to this server itself asks.
#include "webserver/http/RequestPath.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

TEST(RequestPath, SlashRunsAndDotSegmentsResolveToOneName) {
    const struct {
        const char* asked;
        const char* resolved;
    } cases[] = {
        {"/diagnostics/setupaudit.htm", "/diagnostics/setupaudit.htm"},
        {"//diagnostics/setupaudit.htm", "/diagnostics/setupaudit.htm"},
        {"/./diagnostics/setupaudit.htm", "/diagnostics/setupaudit.htm"},
        {"/diagnostics/./setupaudit.htm", "/diagnostics/setupaudit.htm"},
        {"/diagnostics/././/.//setupaudit.htm", "/diagnostics/setupaudit.htm"},
        {"///././/diagnostics///setupaudit.htm", "/diagnostics/setupaudit.htm"},
        // A directory stays one: its slash, or the "." that named it.
        {"/diagnostics/", "/diagnostics/"},
        {"/diagnostics//", "/diagnostics/"},
        {"/diagnostics/.", "/diagnostics/"},
        {"/diagnostics/./", "/diagnostics/"},
        {"/diagnostics", "/diagnostics"},
        {"/./diagnostics", "/diagnostics"},
        {"/", "/"},
        {"//", "/"},
        {"/.", "/"},
        // What only looks like a dot segment, and "..", which the server
        // refuses, stay as they are; so does letter case.
        {"/diagnostics/.hidden/a..b.htm", "/diagnostics/.hidden/a..b.htm"},
        {"/diagnostics/../tzkwexd.acl", "/diagnostics/../tzkwexd.acl"},
        {"/Diagnostics/SetupAudit.HTM", "/Diagnostics/SetupAudit.HTM"},
        {"/diagnostics/%2e/setupaudit.htm", "/diagnostics/%2e/setupaudit.htm"},
        // Text that is no path.
        {"*", "*"},
        {"", ""},
        {"http://host//a/./b", "http://host//a/./b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolvedRequestPath(c.asked), c.resolved) << c.asked;
}

}  // namespace

namespace {

// The forwarding's route to the server itself asks what the path after it
// asks: every prefix that names the server's address and port comes off;
// a prefix of another server, or one that names no address, stays.
TEST(RequestPath, TheForwardingsRouteToThisServerAsksThePathAfterIt) {
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    const struct {
        const char* asked;
        const char* path;
    } cases[] = {
        {"/Proxy/127_0_0_1/2301/diagnostics/setupaudit.htm", "/diagnostics/setupaudit.htm"},
        {"/proxy/127_0_0_1/2301/diagnostics/setupaudit.htm", "/diagnostics/setupaudit.htm"},
        {"/PROXY/127_0_0_1/2301/Diagnostics/SetupAudit.HTM", "/Diagnostics/SetupAudit.HTM"},
        {"/Proxy/127_0_00_001/02301/diagnostics/passthru.htm", "/diagnostics/passthru.htm"},
        {"/Proxy/127_0_0_1/2301/Proxy/127_0_0_1/2301/diagnostics/x.htm", "/diagnostics/x.htm"},
        {"/Proxy/127_0_0_1/2301/tzkopts.htm", "/tzkopts.htm"},
        {"/Proxy/127_0_0_1/2301/", "/"},
        {"/Proxy/127_0_0_1/2301", "/"},
        {"/Proxy/127_0_0_1/2301/Proxy/Verify", "/Proxy/Verify"},
        // Another server's prefix, or text that names no server.
        {"/Proxy/127_0_0_1/49400/diagnostics/x.htm", "/Proxy/127_0_0_1/49400/diagnostics/x.htm"},
        {"/Proxy/127_0_0_1/2381/diagnostics/x.htm", "/Proxy/127_0_0_1/2381/diagnostics/x.htm"},
        {"/Proxy/10_0_0_5/2301/diagnostics/x.htm", "/Proxy/10_0_0_5/2301/diagnostics/x.htm"},
        {"/Proxy/localhost/2301/diagnostics/x.htm", "/Proxy/localhost/2301/diagnostics/x.htm"},
        {"/Proxy/127%5F0_0_1/2301/diagnostics/x.htm", "/Proxy/127%5F0_0_1/2301/diagnostics/x.htm"},
        {"/Proxy/127_0_0_1/2301x/diagnostics/x.htm", "/Proxy/127_0_0_1/2301x/diagnostics/x.htm"},
        {"/Proxy/Verify", "/Proxy/Verify"},
        {"/diagnostics/Proxy/127_0_0_1/2301/x.htm", "/diagnostics/Proxy/127_0_0_1/2301/x.htm"},
        {"/Proxy/127_0_0_1/49400/Proxy/127_0_0_1/2301/x.htm", "/Proxy/127_0_0_1/49400/Proxy/127_0_0_1/2301/x.htm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathOnThisServer(c.asked, loopback, 2301), c.path) << c.asked;
    // An agent's own prefix names it.
    EXPECT_EQ(PathOnThisServer("/Proxy/127_0_0_1/49400/diagnostics/x.htm", loopback, 49400), "/diagnostics/x.htm");
}

}  // namespace
