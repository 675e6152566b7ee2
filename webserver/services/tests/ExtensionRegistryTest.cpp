// The extension registry: registration checks and updates, the search for
// the extension of a URL or a CIM namespace, binding, and proxy URLs.
#include "webserver/core/ExtensionRegistry.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/ServerApi.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/services/tests/ServicesTestSupport.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace {

// Serves as a recognizable address: the tests compare entry points with it to see whether an
// application's own function was kept or replaced by the forwarding one.
uint32_t DummyProc(EXTENSION_CONTROL_BLOCK*) { return 1; }

class Registry : public ::testing::Test {
protected:
    ScratchDir scratch;
    ServicesInstance master{scratch, "sentrid", 2301, 1};

    // An entry of another instance, as a reload of its extension file makes it.
    void RegisterForeign(const char* name, unsigned port, const char* redirect = "") {
        // The parentheses zero the whole record, so fields not set here are empty. The registry
        // has to keep its own copy, because the entry is deleted at the end while tests go on
        // reading what was registered.
        WEXOIsapiReference* entry = new WEXOIsapiReference();
        entry->Size = sizeof *entry;
        std::snprintf(entry->Name, sizeof entry->Name, "%s", name);
        std::snprintf(entry->UrlBase, sizeof entry->UrlBase, "/srv/agent%s", name);
        std::snprintf(entry->HostInetPort, sizeof entry->HostInetPort, "%u", port);
        std::snprintf(entry->Redirect, sizeof entry->Redirect, "%s", redirect);
        // This lower-level call runs with the working set section held by the caller, unlike
        // WEXORegisterIsapiExtension, which the tests call without it. The check between is an
        // EXPECT, since an ASSERT would return with the section still held.
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        EXPECT_EQ(TzkWexoRegisterIsapiReference(master.get(), entry, nullptr), 0);
        OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
        delete entry;
    }
    // Needs both name and port, because two instances may register the same name: "/" exists once
    // for 2301 and once for 49400 in the URL test. Returns null if no entry has both.
    WEXOIsapiReference* Entry(const char* name, const char* port = "2301") {
        for (WEXOIsapiReference* r = master->Extensions; r; r = r->Next)
            if (std::string(r->Name) == name && std::string(r->HostInetPort) == port)
                return r;
        return nullptr;
    }
};

TEST_F(Registry, CountsMustMatchTheirListsAndTheRecordMustBeWhole) {
    // Counts include the end entry: two descriptions give 3, one property gives 2. Any other
    // count, or a count without its list, is refused with 14. A wrong record size or an empty name
    // gives 2, the same status as a null argument.
    const struct {
        const char* what;
        std::function<void(WEXOIsapiExtension&)> change;
        int status;
    } cases[] = {
        {"counts as built", [](WEXOIsapiExtension&) {}, 0},
        {"description count without its end entry", [](WEXOIsapiExtension& e) { e.DescriptionCount = 2; }, 14},
        {"description count one too many", [](WEXOIsapiExtension& e) { e.DescriptionCount = 4; }, 14},
        {"description list without a count", [](WEXOIsapiExtension& e) { e.DescriptionCount = 0; }, 14},
        {"count without a list", [](WEXOIsapiExtension& e) { e.Description = nullptr; }, 14},
        {"property description count", [](WEXOIsapiExtension& e) { e.Properties[0].DescriptionCount = 3; }, 14},
        {"status count", [](WEXOIsapiExtension& e) { e.StatusCount = 1; }, 14},
        {"status description count", [](WEXOIsapiExtension& e) { e.Status[0].DescriptionCount = 1; }, 14},
        {"size of another record", [](WEXOIsapiExtension& e) { e.Size = sizeof(WEXOIsapiReference); }, 2},
        {"empty name", [](WEXOIsapiExtension& e) { e.Name[0] = '\0'; }, 2},
    };
    for (const auto& c : cases) {
        // A new directory and instance for each case, so that the accepted registration of the
        // first case does not show up in the number of entries of a later one.
        ScratchDir base;
        ServicesInstance instance(base, "sentrid", 2301, 1);
        ExtensionRecord record("/diagnostics");
        record.Describe({{"ENG", "one"}, {"FRE", "un"}})
            .Property("Run", {{"ENG", "run"}}, 2, 4)
            .Status("Health", {{"ENG", "ok"}}, 1, 2);
        WEXOIsapiExtension* image = record.get();
        // The cases write fixed numbers such as 2 and 4, which are only wrong as intended while
        // the built count is 3.
        ASSERT_EQ(image->DescriptionCount, 3u);
        c.change(*image);
        EXPECT_EQ(WEXORegisterIsapiExtension(instance.get(), image), c.status) << c.what;
        // A refused record must leave no trace in the registry, not even a partly filled entry.
        EXPECT_EQ(RegistryEntries(instance.get()).size(), c.status == 0 ? 1u : 0u) << c.what;
    }
    ExtensionRecord record("/x");
    EXPECT_EQ(WEXORegisterIsapiExtension(nullptr, record.get()), 2);
    EXPECT_EQ(WEXORegisterIsapiExtension(master.get(), nullptr), 2);
}

TEST_F(Registry, ARegistrationCopiesTheListsAndFillsTheOwnerFields) {
    // Start values that differ from what a registration leaves behind, 10 and 0, so the checks
    // below can tell that it really set them.
    master->OrphanCountdown = 3;
    master->RegistrationDone = 1;
    // Both texts need tidying. The name lacks its leading slash and becomes "/diagnostics". In the
    // base, backslashes turn into slashes, giving "C:/srv/pages///", and the slashes at the end
    // are then dropped, which leaves "C:/srv/pages".
    ExtensionRecord record("diagnostics", "C:\\srv\\pages\\/\\");
    record.Describe({{"ENG", "Diagnostics"}}).Property("Run", {{"ENG", "Run tests"}}, 2, 4);
    record.image().HttpExtensionProc = DummyProc;
    // The application reaches the call through its exported pointer.
    pWEXORegisterIsapiExtension = WEXORegisterIsapiExtension;
    ASSERT_EQ(pWEXORegisterIsapiExtension(master.get(), record.get()), 0);
    pWEXORegisterIsapiExtension = nullptr;
    // Taken before the caller's text is changed to "Xiagnostics". If the entry shared the list
    // instead of copying it, the comparison below would see the changed text.
    std::string before = ListsText(record.get());
    record.image().Description[0].Content[0] = 'X';  // the caller's list is its own

    WEXOIsapiReference* entry = Entry("/diagnostics");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Size, sizeof(WEXOIsapiReference));
    EXPECT_EQ(ListsText(entry), before);
    EXPECT_STREQ(entry->UrlBase, "C:/srv/pages");
    EXPECT_STREQ(entry->Redirect, "/Proxy/127_0_0_1/2301");
    EXPECT_STREQ(entry->HostInetAddress, "127.0.0.1");
    EXPECT_STREQ(entry->HostName, "testhost");
    EXPECT_STREQ(entry->DeviceId, "testdevice");
    // The id differs from one registration to the next, so only its form can be checked: the
    // device id, eight characters from a limited set and a hexadecimal number.
    EXPECT_TRUE(std::regex_match(entry->ExtensionId, std::regex("testdevice:[0-9A-Y]{8}:[0-9A-F]+")))
        << entry->ExtensionId;
    EXPECT_EQ(entry->HttpExtensionProc, DummyProc);
    EXPECT_EQ(entry->Flags & IsapiFlagHidden, 0u);
    // The registry changed: the scheduler registers again and waits.
    EXPECT_EQ(master->RegistrationDone, 0u);
    EXPECT_EQ(master->OrphanCountdown, 10);
    EXPECT_NE(master->Stamps[0], 0u);
    EXPECT_TRUE(master.HasExtensionFile());

    // Hidden when the instance was started with the registry flag; every
    // registration has an id of its own.
    master->StartupInfo->Flags |= StartupRegistryFlag;
    // The startup flag is read at registration, so it marks this entry as hidden. The pointer to
    // the first entry stays valid, since adding another does not move it.
    ExtensionRecord other("/other");
    ASSERT_EQ(WEXORegisterIsapiExtension(master.get(), other.get()), 0);
    ASSERT_NE(Entry("/other"), nullptr);
    EXPECT_NE(Entry("/other")->Flags & IsapiFlagHidden, 0u);
    EXPECT_STRNE(Entry("/other")->ExtensionId, entry->ExtensionId);
}

TEST_F(Registry, RegisteringAgainKeepsOneEntryAndReplacesOnlyTheListsItBrings) {
    ExtensionRecord first("/diagnostics");
    first.Describe({{"ENG", "old"}}).Property("Run", {{"ENG", "run"}}, 2, 4);
    ASSERT_EQ(WEXORegisterIsapiExtension(master.get(), first.get()), 0);
    // Copied into a string, because the second registration updates the same entry and the pointer
    // would then show the new state.
    std::string id = Entry("/diagnostics")->ExtensionId;

    // Brings a description and flags but no properties. The description and flags are replaced,
    // while the property "Run" stays with its count of 2, one property and the end entry.
    ExtensionRecord again("/diagnostics");
    again.Describe({{"ENG", "new"}});
    again.image().Flags = 0x8;
    ASSERT_EQ(WEXORegisterIsapiExtension(master.get(), again.get()), 0);
    EXPECT_EQ(RegistryEntries(master.get()), (std::vector<std::string>{"/diagnostics 2301"}));
    WEXOIsapiReference* entry = Entry("/diagnostics");
    // The text shows one item for each list entry: "1:ENG=new" for the description and "0:-=-" for
    // the end entry, which has size 0 and no strings. The old text must be gone and not merely
    // joined by the new one.
    EXPECT_EQ(MessagesText(entry->Description, entry->DescriptionCount), "[1:ENG=new;0:-=-;]");
    ASSERT_EQ(entry->PropertiesCount, 2u);
    EXPECT_STREQ(entry->Properties[0].Name, "Run");
    EXPECT_EQ(entry->Flags, 0x8u);
    // The id survives an update, so anyone who noted it can still recognize the extension.
    EXPECT_EQ(entry->ExtensionId, id);

    // Without a description the old one stays.
    ExtensionRecord bare("/diagnostics");
    // Brings no lists at all, so the description from the second registration must still be there.
    ASSERT_EQ(WEXORegisterIsapiExtension(master.get(), bare.get()), 0);
    EXPECT_EQ(MessagesText(Entry("/diagnostics")->Description, Entry("/diagnostics")->DescriptionCount),
              "[1:ENG=new;0:-=-;]");
}

TEST_F(Registry, AUrlFindsTheExtensionOwningItOrTheRootOfItsInstance) {
    for (const char* name : {"/", "/diagnostics"}) {
        // For "/" the second character is the closing zero, so the root gets the scratch folder
        // and the other name its own base.
        ExtensionRecord record(name, name[1] ? "/srv/diagnostics" : scratch.File("html").c_str());
        record.image().HttpExtensionProc = DummyProc;
        ASSERT_EQ(WEXORegisterIsapiExtension(master.get(), record.get()), 0);
    }
    // A second root under another port. A plain URL must still end at the root of this instance,
    // and only a proxy URL with that port may reach the other one.
    RegisterForeign("/", 49400);
    RegisterForeign("/agentpages", 49400);
    // A name matches without regard to case, but only if the URL ends there or goes on with a
    // slash. So "/diagnosticsx" does not belong to "/diagnostics" and falls back to the root. For
    // a proxy URL the search is limited to the instance it names: "/x.htm" on 49400 is owned by no
    // extension there and goes to that root.
    const struct {
        const char* url;
        const char* name;
        const char* port;
    } cases[] = {
        {"/diagnostics/x", "/diagnostics", "2301"},
        {"/diagnostics", "/diagnostics", "2301"},
        {"/DIAGNOSTICS/status.htm", "/diagnostics", "2301"},
        {"/diagnosticsx", "/", "2301"},
        {"/index.htm", "/", "2301"},
        {"/", "/", "2301"},
        {"/agentpages/page.htm", "/agentpages", "49400"},
        {"/Proxy/127_0_0_1/49400/x.htm", "/", "49400"},
    };
    for (const auto& c : cases) {
        WEXOIsapiReference* found = FindIsapiByUrl(master.get(), c.url);
        ASSERT_NE(found, nullptr) << c.url;
        EXPECT_STREQ(found->Name, c.name) << c.url;
        EXPECT_STREQ(found->HostInetPort, c.port) << c.url;
    }
    // Another instance's extension is served through the built-in forwarding.
    EXPECT_EQ(Entry("/agentpages", "49400")->HttpExtensionProc, TzkWexoGenericProxyServer);
    // An empty URL finds nothing even though a root is registered, so the fallback needs at least
    // a path.
    EXPECT_EQ(FindIsapiByUrl(master.get(), ""), nullptr);
}

TEST_F(Registry, WithoutARootAnUnownedUrlFindsNothing) {
    RegisterForeign("/agentpages", 49400);
    // With no root registered there is nothing to fall back to, so callers must expect null.
    EXPECT_EQ(FindIsapiByUrl(master.get(), "/index.htm"), nullptr);
}

TEST_F(Registry, AnEntryNamingALibraryIsNeverBound) {
    ExtensionRecord library("/library");
    // The record names a library file but has no entry point of its own.
    std::snprintf(library.image().File, sizeof library.image().File, "%s", "libextension.so");
    ASSERT_EQ(WEXORegisterIsapiExtension(master.get(), library.get()), 0);
    ExtensionRecord plain("/plain");
    ASSERT_EQ(WEXORegisterIsapiExtension(master.get(), plain.get()), 0);
    // Searches twice, because a first search could leave something in the entry that changes the
    // second. The entry is found both times, yet without a function or a library handle, so a
    // caller has to check the entry point before using it.
    for (int round = 0; round < 2; ++round) {
        WEXOIsapiReference* found = FindIsapiByUrl(master.get(), "/library/x");
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->HttpExtensionProc, nullptr);
        EXPECT_EQ(found->Handle, nullptr);
    }
    // In contrast, an entry with neither a library nor an entry point is bound to the forwarding
    // function by the search.
    EXPECT_EQ(FindIsapiByUrl(master.get(), "/plain")->HttpExtensionProc, TzkWexoGenericProxyServer);
}

TEST_F(Registry, AnotherOwnersEntryOfTheSameNameGivesWayOnRegistration) {
    // Same name and port but two different owners, told apart by the proxy path. The second call
    // passes an empty path, and registration builds one from the local address and the port.
    RegisterForeign("/shared", 49400, "/Proxy/10_0_0_5/49400");
    RegisterForeign("/shared", 49400);
    EXPECT_EQ(RegistryEntries(master.get()), (std::vector<std::string>{"/shared 49400"}));
    // Name and port are the same for both, so only this path shows that the newer entry is the one
    // that remained.
    EXPECT_STREQ(Entry("/shared", "49400")->Redirect, "/Proxy/127_0_0_1/49400");
    // Entries on the WBEM port stay.
    RegisterForeign("/kept", 2301, "/Proxy/10_0_0_5/2301");
    // On 2301 the same steps as above leave two entries of one name and port. A lookup by these
    // two alone gives the first of them.
    RegisterForeign("/kept", 2301);
    EXPECT_EQ(RegistryEntries(master.get()), (std::vector<std::string>{"/shared 49400", "/kept 2301", "/kept 2301"}));
}

TEST_F(Registry, RemovingAnEntryGivesTheNextOne) {
    for (const char* name : {"/a", "/b", "/c"}) {
        ExtensionRecord record(name);
        ASSERT_EQ(WEXORegisterIsapiExtension(master.get(), record.get()), 0);
    }
    // The result is the entry that followed the removed one, so a loop over the list can remove
    // and carry on without touching the freed entry.
    WEXOIsapiReference* next = RemoveIsapiReference(master.get(), Entry("/b"), 1);
    EXPECT_EQ(next, Entry("/c"));
    EXPECT_EQ(RegistryEntries(master.get()), (std::vector<std::string>{"/a 2301", "/c 2301"}));
}

TEST(ProxyUrl, TheLeadingProxyPartWithItsAddressAndPort) {
    const struct {
        const char* url;
        int length;
        uint32_t address;  // bytes in order, as stored
        uint32_t port;
    } cases[] = {
        {"/Proxy/10_0_0_5/49400/x", 21, 0x0500000A, 49400},
        {"/proxy/127_0_0_1/2301/", 21, 0x0100007F, 2301},
        {"/Proxy/10_0_0_5", 15, 0, 0},        // accepted whole, nothing read
        {"/Proxy/10_0_0_5/49400", 21, 0, 0},  // likewise
        {"/Proxy//1_2_3_4/80", 0, 0, 0},
        {"/Proxy/1_2_3/80/x", 0, 0, 0},  // three underscores are needed
        {"/Proxy/1_2_3_4_5/80/x", 0, 0, 0},
        {"/Proxy/1__2_3_4/80/x", 0, 0, 0},  // an underscore needs a digit before it
        {"/Proxy/_1_2_3/80/x", 0, 0, 0},
        {"/Proxy/1_2_3_4/", 0, 0, 0},  // a digit must end it
        {"/Proxy/1_2_3_/", 0, 0, 0},
        {"/Proxy/Verify?Name=x", 0, 0, 0},
        {"/Proxy1_2_3_4/80/", 0, 0, 0},  // digits before the first slash
        {"/Proxy", 0, 0, 0},
        {"/Proxies/1_2_3_4/80/", 0, 0, 0},
        {"/diagnostics", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Set to 0 before each call, so a URL from which nothing is read, accepted or not, must
        // leave both values untouched at 0.
        uint32_t address = 0, port = 0;
        EXPECT_EQ(ParseProxyUrl(c.url, &address, &port), c.length) << c.url;
        EXPECT_EQ(address, c.address) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
    }
    // Both outputs are optional. The length is the same without them: 7 + 7 + 2 = 16. A null URL
    // counts as no proxy part.
    EXPECT_EQ(ParseProxyUrl("/Proxy/1_2_3_4/5/", nullptr, nullptr), 16);
    EXPECT_EQ(ParseProxyUrl(nullptr, nullptr, nullptr), 0);
}

class CimMapping : public Registry {
protected:
    HTTPRequest* request = nullptr;
    void SetUp() override {
        // A request built by hand with just the fields set here, and -1 as socket because no
        // connection is behind it. The variable table has to be in place before PATH_INFO can be
        // put into it.
        request = master.set.Array<HTTPRequest>(1);
        request->ws = master.get();
        request->MemoryGroup = master->MemoryGroup;
        request->Socket = -1;
        request->ServerVariables = MakeServerVariableTable(request);
        TzkWexoPutServerVariable(request, "PATH_INFO", nullptr, "/cimom", 1);
        // "/cimdefault" carries the flag that makes it the fallback, "/hardware" has its own entry
        // point, and "/proxy" is there for the path rewriting and for names that merely begin with
        // it.
        for (const char* name : {"/", "/cimdefault", "/hardware", "/proxy"}) {
            ExtensionRecord record(name);
            if (std::string(name) == "/cimdefault")
                record.image().Flags = IsapiFlagCimDefault;
            if (std::string(name) == "/hardware")
                record.image().HttpExtensionProc = DummyProc;
            ASSERT_EQ(WEXORegisterIsapiExtension(master.get(), record.get()), 0);
        }
    }
    void Header(const char* name, const char* value) {
        // Puts the header at the front of the list and keeps the pointers it is given, so the
        // texts must live as long as the request does. The string literals of the tests do.
        HeaderEntry* entry = master.set.Array<HeaderEntry>(1);
        entry->Name = const_cast<char*>(name);
        entry->Value = const_cast<char*>(value);
        entry->Next = request->Headers;
        request->Headers = entry;
    }
};

TEST_F(CimMapping, TheNamespaceNamesTheExtensionElseTheDefaultHandlerServes) {
    // The last part of the namespace names the extension. Header name and value ignore case, and
    // leading blanks are skipped. Any other header, another prefix or an unknown name ends at the
    // default handler. The path is changed on a looser condition than the search: "proxyagent"
    // begins with "proxy", so PATH_INFO gains "/proxy", although no extension has that full name
    // and the default one is returned.
    const struct {
        const char* header;
        const char* value;
        const char* name;
        const char* pathInfo;
    } cases[] = {
        {"CIMObject", "root/tresko/hardware", "/hardware", "/cimom"},
        {"cimobject", "  ROOT/TRESKO/Hardware", "/hardware", "/cimom"},
        {"CIMObject", "root/tresko/proxy", "/proxy", "/proxy/cimom"},
        {"CIMObject", "root/tresko/proxyagent", "/cimdefault", "/proxy/cimom"},
        {"CIMObject", "root/tresko/x", "/cimdefault", "/cimom"},  // too short for a namespace
        {"CIMObject", "root/other/hardware", "/cimdefault", "/cimom"},
        {"CIMMethod", "root/tresko/hardware", "/cimdefault", "/cimom"},
    };
    for (const auto& c : cases) {
        // Drops the header of the last case and puts PATH_INFO back, because the proxy cases
        // rewrite it and the next case would start from "/proxy/cimom".
        request->Headers = nullptr;
        TzkWexoPutServerVariable(request, "PATH_INFO", nullptr, "/cimom", 1);
        Header(c.header, c.value);
        WEXOIsapiReference* found = TzkWexoMapCIMOMNamespaceToExtension(request);
        ASSERT_NE(found, nullptr) << c.value;
        EXPECT_STREQ(found->Name, c.name) << c.value;
        EXPECT_STREQ(LookupServerVariable(request, "PATH_INFO"), c.pathInfo) << c.value;
    }
    // Found entries without entry points forward; their own stay.
    EXPECT_EQ(Entry("/cimdefault")->HttpExtensionProc, TzkWexoGenericProxyServer);
    // The search fills in the forwarding function only where an entry point is missing and must
    // not replace one the application gave.
    EXPECT_EQ(Entry("/hardware")->HttpExtensionProc, DummyProc);
}

TEST_F(Registry, WithoutADefaultCimHandlerAnUnknownNamespaceFindsNothing) {
    HTTPRequest* request = master.set.Array<HTTPRequest>(1);
    request->ws = master.get();
    request->MemoryGroup = master->MemoryGroup;
    request->ServerVariables = MakeServerVariableTable(request);
    // The only extension is registered without the default flag, and the request is given no
    // header that names it. With neither a name nor a fallback the result is null.
    ExtensionRecord record("/hardware");
    ASSERT_EQ(WEXORegisterIsapiExtension(master.get(), record.get()), 0);
    EXPECT_EQ(TzkWexoMapCIMOMNamespaceToExtension(request), nullptr);
}

}  // namespace
