/*
 * Checks how a cookie text is split into items and how the client keeps cookies in a jar file and
 * sends them back. The fixture drives one client function in both directions: given a cookie text
 * it stores it, given null it adds the matching cookies to the client's request headers. The tests
 * also write and read the jar's bytes themselves, so a jar can be prepared in a chosen state and
 * its record order compared afterwards. The last test runs the same path through real requests to
 * a scripted peer.
 */
#include "testsupport/webserver/ClientTestSupport.h"
#include "webserver/client/CookieJar.h"
#include "webserver/http/HTTPRequest.h"
#include "testsupport/webserver/ScriptedPeer.h"
#include "testsupport/webserver/TextFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <utility>

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

std::string JarRecord(const std::string& url, const std::string& cookie, uint32_t mark = CookieMark) {
    std::string record(8, '\0');
    uint32_t length = static_cast<uint32_t>(url.size() + cookie.size() + 2);
    for (int n = 0; n < 4; ++n) {
        record[n] = static_cast<char>(mark >> (8 * n));
        record[4 + n] = static_cast<char>(length >> (8 * n));
    }
    return record + url + '\0' + cookie + '\0';
}

// The jar's records up to the first one that is not well formed.
Records ReadJar(const std::string& path) {
    std::string data = ReadTextFile(path);
    Records records;
    size_t at = 0;
    // At least eight bytes must be left for the mark and the length. Any other mark ends the
    // reading, even if good records follow.
    while (at + 8 <= data.size() && data.compare(at, 4, "\x3C\x6F\x6B\x3E") == 0) {
        uint32_t length = 0;
        // The lowest byte is stored first, so the number is put together from the last byte
        // backwards.
        for (int n = 3; n >= 0; --n)
            length = (length << 8) | static_cast<unsigned char>(data[at + 4 + n]);
        std::string url = data.c_str() + at + 8;
        std::string cookie = data.c_str() + at + 8 + url.size() + 1;
        records.emplace_back(url, cookie);
        // The step follows the stored length, not the lengths of the two strings just read.
        at += 8 + length;
    }
    return records;
}

class CookieJarTest : public ClientTest {
protected:
    std::string jar() const { return scratch.File(CookieJarName); }

    // A record for the URL, as the client makes it before it sends.
    HTTPClient* Client(const std::string& url) {
        // The URL copy is allocated in the client's own memory group. Whoever calls this must hand
        // the client to TzkWexoClientFreeResources, as Store and Sent do.
        HTTPClient* client = NewHTTPClient(ws, 0);
        client->FullUrl = TzkWexoDuplicateString(url.c_str(), &ws->MemoryRoot, &client->MemoryGroup, "test", __LINE__);
        return client;
    }
    // The cookie is taken by value because the client function needs a writable buffer, which a
    // literal would not give.
    void Store(const std::string& url, std::string cookie) {
        HTTPClient* client = Client(url);
        TzkWexoClientManageCookie(client, &cookie[0]);
        TzkWexoClientFreeResources(client);
    }
    // The Cookie header the client would send to the URL, or "(none)".
    std::string Sent(const std::string& url) {
        HTTPClient* client = Client(url);
        TzkWexoClientManageCookie(client, nullptr);
        // The value is copied into a string of its own, since the header belongs to the client
        // that is freed before the return.
        std::string value = "(none)";
        for (HeaderEntry* h = client->RequestHeaders; h; h = h->Next)
            if (std::string(h->Name) == "Cookie")
                value = h->Value;
        TzkWexoClientFreeResources(client);
        return value;
    }
};

TEST(CookieItems, PairsAndAttributesByCookieNumber) {
    // The text mixes the hard cases: blanks around names and values, a comma inside a date,
    // attribute names in different case, an empty item and a name without "=". Each new name
    // starts the next cookie number, and the attributes after it carry that number. The empty item
    // yields nothing, so seven items remain.
    const char text[] = " a = 1 ; Path=/x; expires=Wed, 09 Jun 2021 10:18:14 GMT;secure; b=2;DOMAIN=.example; ;c";
    CookieItem items[CookieItemsMost];
    int count = 0;
    EXPECT_EQ(ParseCookie(text, items, CookieItemsMost, &count), 0);
    struct Expected {
        int type, number;
        const char* name;
        const char* value;
    } expected[] = {{CookieNameValue, 1, "a", "1"},
                    {CookiePath, 1, "Path", "/x"},
                    {CookieExpires, 1, "expires", "Wed, 09 Jun 2021 10:18:14 GMT"},
                    {CookieSecure, 1, "secure", ""},
                    {CookieNameValue, 2, "b", "2"},
                    {CookieDomain, 2, "DOMAIN", ".example"},
                    {CookieNameValue, 3, "c", ""}};
    ASSERT_EQ(count, 7);
    for (int n = 0; n < count; ++n) {
        EXPECT_EQ(items[n].Type, expected[n].type) << n;
        EXPECT_EQ(items[n].Number, expected[n].number) << n;
        // Names and values come as a pointer with a length, so the strings are built from both.
        EXPECT_EQ(std::string(items[n].Name, items[n].NameLength), expected[n].name) << n;
        EXPECT_EQ(std::string(items[n].Value, items[n].ValueLength), expected[n].value) << n;
    }
    // The search is bound to the cookie number: cookie 2 has a domain, while the only path belongs
    // to cookie 1.
    EXPECT_EQ(FindCookieAttribute(items, count, 2, CookieDomain), &items[5]);
    EXPECT_EQ(FindCookieAttribute(items, count, 2, CookiePath), nullptr);
    // With room for three items the result is 1 instead of 0, and the count stays at the array's
    // size.
    EXPECT_EQ(ParseCookie(text, items, 3, &count), 1);
    EXPECT_EQ(count, 3);
}

TEST_F(CookieJarTest, CookiesAreKeptPerHostAndPortAndReplacedByName) {
    Store("http://127.0.0.1:2301/proxy/a", "a=1");
    Store("http://127.0.0.1:2301/proxy/b", "b=2; expires=Wed, 09 Jun 2021 10:18:14 GMT");
    Store("http://127.0.0.1:49400/x", "a=other");
    // The URL paths of the stored records do not matter here, because the cookies carry no path
    // attribute. Attributes such as expires stay in the jar but are not part of the header.
    EXPECT_EQ(Sent("http://127.0.0.1:2301/anything"), "a=1, b=2");
    EXPECT_EQ(Sent("http://127.0.0.1:49400/"), "a=other");
    EXPECT_EQ(Sent("http://127.0.0.1:49401/"), "(none)");
    EXPECT_EQ(Sent("https://LOCALHOST:2301/"), "(none)");

    // "A" replaces "a", so names are compared without regard to case. The new record takes the old
    // one's place and brings its own URL and spelling, which is why it is still sent first.
    Store("http://127.0.0.1:2301/c", "A=3");
    EXPECT_EQ(Sent("http://127.0.0.1:2301/"), "A=3, b=2");
    EXPECT_EQ(ReadJar(jar()), (Records{{"http://127.0.0.1:2301/c", "A=3"},
                                       {"http://127.0.0.1:2301/proxy/b", "b=2; expires=Wed, 09 Jun 2021 10:18:14 GMT"},
                                       {"http://127.0.0.1:49400/x", "a=other"}}));
}

TEST_F(CookieJarTest, NewNameGoesAfterTheHostsRecordsOrBeforeOneWhosePathBeginsItsOwn) {
    std::ofstream(jar(), std::ios::binary) << JarRecord("http://h:1/", "a=1") << JarRecord("http://h:2/", "x=1")
                                           << JarRecord("http://h:1/", "b=1; path=/deep");
    // The new record lands behind the first run of h:1 records, before h:2, although another h:1
    // record follows later.
    Store("http://h:1/", "c=1");
    // The path /deep/er begins with /deep, so this record goes directly before the one for /deep.
    // The more specific cookie is then sent first.
    Store("http://h:1/", "d=1; path=/deep/er");
    EXPECT_EQ(ReadJar(jar()), (Records{{"http://h:1/", "a=1"},
                                       {"http://h:1/", "c=1"},
                                       {"http://h:2/", "x=1"},
                                       {"http://h:1/", "d=1; path=/deep/er"},
                                       {"http://h:1/", "b=1; path=/deep"}}));
    // A path limits where a cookie goes; a cookie without one goes everywhere.
    EXPECT_EQ(Sent("http://h:1/deep/er/page"), "a=1, c=1, d=1, b=1");
    // Paths are compared without regard to case. "/DEEP" fits /deep but is too short for /deep/er,
    // so d=1 is left out.
    EXPECT_EQ(Sent("http://h:1/DEEP"), "a=1, c=1, b=1");
    EXPECT_EQ(Sent("http://h:1/other"), "a=1, c=1");
}

TEST_F(CookieJarTest, RecordsAfterABadMarkAreKeptAsTheyAre) {
    std::string garbage = "\x01\x02\x03\x04garbage that is not a record";
    std::ofstream(jar(), std::ios::binary)
        << JarRecord("http://h:1/", "a=1") << garbage << JarRecord("http://h:1/", "hidden=1");
    // Reading stops at the garbage, so the record behind it is not sent.
    EXPECT_EQ(Sent("http://h:1/"), "a=1");
    Store("http://h:2/", "n=1");
    // The new record goes in before the garbage, and everything from there on is carried over byte
    // for byte.
    EXPECT_EQ(ReadTextFile(jar()), JarRecord("http://h:1/", "a=1") + JarRecord("http://h:2/", "n=1") + garbage +
                                       JarRecord("http://h:1/", "hidden=1"));
    // A jar that begins with a bad mark reads as empty.
    std::ofstream(jar(), std::ios::binary) << JarRecord("http://h:1/", "a=1", 0x12345678);
    EXPECT_EQ(Sent("http://h:1/"), "(none)");
}

TEST_F(CookieJarTest, JarIsRewrittenThroughANewPrivateUpdateFile) {
    // An update file left by a process that ended is replaced, not followed.
    std::ofstream(scratch.File(CookieUpdateName)) << "left over";
    Store("http://h:1/", "a=1");
    struct stat information;
    ASSERT_EQ(stat(jar().c_str(), &information), 0);
    // The mask covers the permission bits and the set-id and sticky bits, so the jar must be
    // readable and writable by its owner and nothing more.
    EXPECT_EQ(information.st_mode & 07777, 0600u);
    EXPECT_NE(stat(scratch.File(CookieUpdateName).c_str(), &information), 0);
    EXPECT_EQ(ReadJar(jar()), (Records{{"http://h:1/", "a=1"}}));

    // A jar that is a link is not used.
    unlink(jar().c_str());
    symlink(scratch.File("elsewhere").c_str(), jar().c_str());
    Store("http://h:1/", "b=1");
    // The link's target does not exist at first. Had the store followed the link, it would have
    // created this file.
    EXPECT_NE(stat(scratch.File("elsewhere").c_str(), &information), 0);
    EXPECT_EQ(Sent("http://h:1/"), "(none)");
}

TEST_F(CookieJarTest, ResponsesSetCookiesThatLaterRequestsSendUnlessDisabled) {
    ScriptedPeer setter("HTTP/1.0 200 Ok\r\nSet-Cookie: s=1; path=/\r\nSet-Cookie: t=2\r\nContent-length: 0\r\n\r\n");
    ClientRecorder first;
    // Both Set-Cookie lines of this one response must reach the jar for the checks below.
    Get(Url(setter.port, "/login"), first);
    EXPECT_EQ(first.status, 200u);

    HTTPClient* client = Client(Url(setter.port, "/page"));
    TzkWexoClientManageCookie(client, nullptr);
    // Nothing else has added a header to this client, so the first one is the cookie header. The
    // null check keeps a failing test from crashing.
    EXPECT_EQ(client->RequestHeaders ? std::string(client->RequestHeaders->Value) : "", "s=1, t=2");
    TzkWexoClientFreeResources(client);

    ClientRecorder second;
    Get(Url(setter.port, "/again"), second);
    ASSERT_EQ(setter.Requests().size(), 2u);
    // The line ends on both sides make sure that the cookies form one complete header line.
    EXPECT_NE(setter.Requests()[1].find("\r\nCookie: s=1, t=2\r\n"), std::string::npos) << setter.Requests()[1];

    ClientRecorder noCookies;
    noCookies.disableCookies = true;
    Get(Url(setter.port, "/plain"), noCookies);
    ASSERT_EQ(setter.Requests().size(), 3u);
    // The whole request is compared, which proves that no Cookie line is present although the jar
    // still holds two cookies for this host.
    EXPECT_EQ(setter.Requests()[2], "GET /plain HTTP/1.0\r\nAccept: */*\r\nTresko-WBEM-Flags: NoCookie\r\n\r\n");
}

}  // namespace
