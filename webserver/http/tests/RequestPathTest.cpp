// The one name of a requested path: runs of slashes and "." segments
// resolved, everything else as it was asked.
#include "webserver/http/RequestPath.h"

#include <gtest/gtest.h>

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
