// CIM-XML requests of the proxy class through "/CIMOM" as a management
// server sends them with curl: EnumerateInstances against a hand-built
// answer, who gets an answer, ModifyInstance applying passwords, settings
// and trusted certificates once per request, and bodies too deep or
// expanding too far.
#include "webserver/services/forwarding/CimProxyRequests.h"
#include "testsupport/webserver/ExpandingEntities.h"
#include "webserver/services/tests/LoginFixture.h"
#include "testsupport/webserver/TestCertificates.h"
#include "webserver/tls/TrustedCertificate.h"
#include "webserver/tls/TrustedCertificates.h"
#include "webserver/core/AgentConfiguration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>

namespace {

// Posts CIM-XML bodies to the server with curl and compares its answers, event log and settings
// with what is expected. Call and Property build a body, the fixture's Cim sends it with or
// without a login cookie, and BodyAfterHead cuts the answer out of curl's output. Accepted changes
// are made after the answer, so a test first waits for the message's ID in the event log and only
// then reads the outcome. Setting reads through a further EnumerateInstances request, which is why
// Call is declared ahead of the fixture.
std::string Call(const std::string& id, const std::string& method, const std::string& inside);

// Holds an administrator's cookie for the whole test. The tests work on the server in this
// process, so they can add certificates to its working set directly and look at the list
// afterwards.
class CimProxyTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        // Without a pause the changes follow the answer at once, and the waits in the tests stay
        // short. The setting is not tied to the fixture, so TearDown sets 5 for whatever runs
        // next.
        SetCimModifyPause([] { return 0; });
        administrator = LoggedIn("user=administrator&password=boss");
        // A fatal failure in SetUp keeps the test body from running. With an empty cookie Cim
        // would send no Cookie header, and the tests would fail for a misleading reason.
        ASSERT_FALSE(administrator.empty());
    }
    void TearDown() override {
        SetCimModifyPause([] { return 5; });
        LoginTest::TearDown();
    }
    // The method goes into the CIMMethod header only; the body names its own, and callers keep the
    // two alike. The values stand between single quotes in a shell command, so none may hold such
    // a quote.
    CommandResult Cim(const std::string& cookie, const std::string& method, const std::string& body) {
        std::string file = scratch.File("cim.xml");
        // The body goes through a file because some are far too long for a command line. The
        // temporary stream is closed at the end of this statement, before curl reads the file, and
        // truncating drops the rest of a longer earlier body.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << body;
        std::string options =
            "-D - -H 'Content-Type: application/xml; charset=\"utf-8\"' -H 'CIMOperation: MethodCall' "
            "-H 'CIMMethod: " +
            method + "' -H 'CIMObject:  root/tresko/proxy' --data-binary @" + file + " ";
        if (!cookie.empty())
            options += "-H 'Cookie: " + cookie + "' ";
        return Curl(options + "https://127.0.0.1:2381/CIMOM");
    }
    // Names come back as a set, so the order of the list does not matter and two certificates of
    // one common name count once.
    std::set<std::string> Trusted() {
        std::set<std::string> names;
        for (TrustedCertificate* node = ws->AgentConfiguration->TrustedCertificates; node; node = node->Next)
            names.insert(node->CommonName);
        return names;
    }
    // A setting's value as EnumerateInstances lists it.
    std::string Setting(const std::string& name) {
        std::string body = BodyAfter(Cim(administrator, "EnumerateInstances", Call("", "EnumerateInstances", "")));
        size_t at = body.find("<PROPERTY NAME=\"" + name + "\"");
        // The property's own value follows its last qualifier directly, while a qualifier's value
        // follows an opening element, so this text skips the display names. For "Logging" it
        // passes the display name "Logging" and stops before "true". An unknown name leaves the
        // position at npos, from where this search fails too, so one check covers both.
        at = body.find("</QUALIFIER>\n<VALUE>", at);
        if (at == std::string::npos)
            return "<none>";
        at += std::strlen("</QUALIFIER>\n<VALUE>");
        return body.substr(at, body.find("</VALUE>", at) - at);
    }
    // Curl's output is the headers, a blank line, the body, then a bar and the status code.
    // Cutting at the last bar keeps bars inside the body, and cutting at the first blank line
    // keeps later blank lines; the 4 is the length of that line's two line ends.
    static std::string BodyAfter(const CommandResult& reply) {
        std::string body = reply.output.substr(0, reply.output.rfind('|'));
        size_t at = body.find("\r\n\r\n");
        return at == std::string::npos ? body : body.substr(at + 4);
    }
    std::string administrator;
};

// The id is a complete opening MESSAGE element or empty, and the closing one is added only when it
// is given. The text inside is inserted as it stands, so it must already be well-formed XML.
std::string Call(const std::string& id, const std::string& method, const std::string& inside) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">" + id +
           "<SIMPLEREQ><IMETHODCALL NAME=\"" + method +
           "\"><LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/>"
           "<NAMESPACE NAME=\"tresko\"/></LOCALNAMESPACEPATH>" +
           inside + "</IMETHODCALL></SIMPLEREQ>" + (id.empty() ? "" : "</MESSAGE>") + "</CIM>";
}

// The value is not escaped here: certificates go through Escaped first, and the expansion test
// depends on its entity reference reaching the parser intact.
std::string Property(const std::string& name, const std::string& value) {
    return "<PROPERTY NAME=\"" + name + "\" TYPE=\"string\"><VALUE>" + value + "</VALUE></PROPERTY>";
}

// Encodes as in a posted form, but only the characters listed: "A+B =" becomes "A%2BB+%3D". The
// percent sign has to be among them, or text that already looks like an escape would be decoded
// into something else.
std::string Escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '&' || c == '%' || c == '=' || c == '\\' || c == '\r' || c == '\n' || c == ';' || c == '+') {
            // Room for the percent sign, two digits and the terminator; the listed characters are
            // all below 0x80, so two digits are enough.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string BodyAfterHead(const CommandResult& reply) {
    std::string body = reply.output.substr(0, reply.output.rfind('|'));
    size_t at = body.find("\r\n\r\n");
    return at == std::string::npos ? body : body.substr(at + 4);
}

TEST_F(CimProxyTest, EnumerateInstancesAnswersAdministratorsWithTheSettingsAndCertificates) {
    // The common name holds an ampersand and angle brackets, so the answer shows whether display
    // values are escaped for XML.
    TestPem pem = MakeTestCertificate(2048, EVP_sha256(), "mgmt & <one>", "Management");
    // Padding after the certificate brings the file to exactly 3000 characters, beyond both cuts
    // in the expected value below. The certificate itself must be shorter than that, or the
    // unsigned subtraction wraps.
    std::string text = pem.certificate + std::string(3000 - pem.certificate.size(), 'z');
    std::ofstream(scratch.File("long.pem"), std::ios::binary) << text;
    ASSERT_EQ(AddTrustedCertificate(ws, scratch.File("long.pem").c_str(), 1), TrustAdded);

    CommandResult reply = Cim(administrator, "EnumerateInstances", Call("", "EnumerateInstances", ""));
    ASSERT_EQ(Code(reply), "200") << reply.output;
    EXPECT_EQ(HeaderOf(reply, "CIMMethod"), "EnumerateInstances");
    EXPECT_EQ(HeaderOf(reply, "CIMObject"), "root/tresko/Proxy");
    EXPECT_EQ(HeaderOf(reply, "Content-type"), "text/xml");

    // The third argument takes further qualifiers, which stand between the display name and the
    // value; most settings have none.
    auto property = [](const std::string& name, const std::string& display, const std::string& other,
                       const std::string& value) {
        return "<PROPERTY NAME=\"" + name +
               "\" PROPAGATED=\"true\" TYPE=\"string\">\n"
               "<QUALIFIER NAME=\"DISPLAYNAME\" TYPE=\"string\">\n<VALUE>" +
               display + "</VALUE>\n</QUALIFIER>\n" + other + "<VALUE>" + value + "</VALUE>\n</PROPERTY>\n";
    };
    auto qualifier = [](const std::string& name, const std::string& text) {
        return "<QUALIFIER NAME=\"" + name + "\" TYPE=\"string\">\n<VALUE>" + text + "</VALUE>\n</QUALIFIER>\n";
    };
    auto instanceName = [](const std::string& key) {
        return "<INSTANCENAME CLASSNAME=\"Tzk_Proxy\">\n<KEYBINDING NAME=\"" + key +
               "\">\n<KEYVALUE>Properties</KEYVALUE>\n</KEYBINDING>\n</INSTANCENAME>\n";
    };
    char admin[DigestTextSize], oper[DigestTextSize];
    // The password properties carry the MD5 text of name, colon and password, while their display
    // value is a fixed row of X. The user account is expected with an empty value.
    MD5HexString("administrator:boss", admin);
    MD5HexString("operator:secret", oper);
    std::string hidden = qualifier("DISPLAYPROPERTYVALUE", "XXXXXXXX");
    // Compared as a whole, so the order of the properties, the line ends and the spelling of the
    // display names all count. The request had no MESSAGE element, and the answer's ID is then 0.
    // Escaping never shortens text, so 2047 characters of the certificate file give at least as
    // many, and the second cut leaves exactly 2000, even if it falls inside an escape.
    std::string expected =
        "<?xml version=\"1.0\"?>\n\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">\n<MESSAGE ID=\"0\" "
        "PROTOCOLVERSION=\"1.0\">\n<SIMPLERSP>\n<IMETHODRESPONSE NAME=\"EnumerateInstances\">\n<IRETURNVALUE>\n"
        "<VALUE.NAMEDINSTANCE>\n<INSTANCE CLASSNAME=\"Tzk_Proxy\">\n" +
        qualifier("DISPLAYNAME", "Settings") + instanceName("Passwords") +
        property("administrator", "Administrator Password", hidden, admin) +
        property("operator", "Operator Password", hidden, oper) + property("user", "User Password", hidden, "") +
        "</INSTANCE>\n</VALUE.NAMEDINSTANCE>\n<VALUE.NAMEDINSTANCE>\n<INSTANCE CLASSNAME=\"Tzk_Proxy\">\n" +
        instanceName("Configuration Options") + property("AnonymousAccess", "Anonymous Access", "", "true") +
        property("LocalAccessEnabled", "Local Access", "", "false") +
        property("LocalAccessType", "Local Acess Type", "", "Anonymous") + property("Logging", "Logging", "", "true") +
        property("SecurityError", "Security Error Log", "", "true") +
        property("SecurityInformation", "Security Information", "", "true") +
        property("IPRestriction", "IP Restricted Logins", "", "false") +
        property("AdministratorIPExclude", "Administrator IP Exclude", "", "") +
        property("OperatorIPExclude", "Operator IP Exclude", "", "") +
        property("UserIPExclude", "User IP Exclude", "", "") +
        property("AdministratorIPInclude", "Administrator IP Include", "", "") +
        property("OperatorIPInclude", "Operator IP Include", "", "") +
        property("UserIPInclude", "User IP Include", "", "") +
        property("TrustMode", "Trust Mode",
                 qualifier("DESCRIPTION",
                           "Selecting TRUSTBYCERT will delete all certificates currently existing on the target "
                           "machines."),
                 "TrustByCert") +
        property("WQNameList", "TrustByName List", "", "") +
        "</INSTANCE>\n</VALUE.NAMEDINSTANCE>\n<VALUE.NAMEDINSTANCE>\n<INSTANCE CLASSNAME=\"Tzk_Proxy\">\n" +
        instanceName("Trusted Certificates") +
        property("WQCert0", "Trusted Certificate", qualifier("DISPLAYPROPERTYVALUE", "mgmt &amp; &lt;one&gt;"),
                 Escaped(text.substr(0, 2047)).substr(0, 2000)) +
        "</INSTANCE>\n</VALUE.NAMEDINSTANCE>\n"
        "</IRETURNVALUE>\n</IMETHODRESPONSE>\n</SIMPLERSP>\n</MESSAGE>\n</CIM>";
    EXPECT_EQ(BodyAfterHead(reply), expected);
    EXPECT_EQ(HeaderOf(reply, "Content-length"), std::to_string(expected.size()));

    // Anybody else gets nothing of it.
    std::string operatorCookie = LoggedIn("user=operator&password=secret");
    // An operator's login and no login at all. The status is left open; what counts is that no CIM
    // header, class name or administrator's hash appears anywhere in the output.
    for (const std::string& cookie : {operatorCookie, std::string()}) {
        CommandResult other = Cim(cookie, "EnumerateInstances", Call("", "EnumerateInstances", ""));
        EXPECT_EQ(HeaderOf(other, "CIMMethod"), "") << other.output;
        EXPECT_EQ(other.output.find("Tzk_Proxy"), std::string::npos);
        EXPECT_EQ(other.output.find(admin), std::string::npos);
    }
}

TEST_F(CimProxyTest, ModifyInstanceAppliesPasswordsSettingsAndExactlyTheSentCertificates) {
    // Trusted beforehand and not sent again, so its absence at the end shows that the sent
    // certificates replace the list instead of adding to it.
    TestPem old = MakeTestCertificate(2048, EVP_sha256(), "old-server", "Management");
    std::ofstream(scratch.File("old.pem"), std::ios::binary) << old.certificate;
    ASSERT_EQ(AddTrustedCertificate(ws, scratch.File("old.pem").c_str(), 1), TrustAdded);
    TestPem first = MakeTestCertificate(2048, EVP_sha256(), "first-server", "Management");
    TestPem second = MakeTestCertificate(2048, EVP_sha256(), "second-server", "Management");
    char hash[DigestTextSize];
    // The property carries this hash, not the password; the login with "changed" further down
    // shows that it was stored as sent.
    MD5HexString("operator:changed", hash);
    std::string instance = "<INSTANCE CLASSNAME=\"Tzk_Proxy\">" + Property("TrustMode", "TrustByCert") +
                           Property("WQCert0", Escaped(first.certificate)) +
                           Property("WQCert1", Escaped(second.certificate)) + Property("operator", hash) +
                           Property("AnonymousAccess", "false") + Property("StubData", "x") + "</INSTANCE>";
    CommandResult reply = Cim(administrator, "ModifyInstance",
                              Call("<MESSAGE ID=\"41\" PROTOCOLVERSION=\"1.0\">", "ModifyInstance",
                                   "<IPARAMVALUE NAME=\"ModifiedInstance\"><VALUE.NAMEDINSTANCE>" + instance +
                                       "</VALUE.NAMEDINSTANCE></IPARAMVALUE>"));
    ASSERT_EQ(Code(reply), "200") << reply.output;
    EXPECT_EQ(BodyAfterHead(reply),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">\n<MESSAGE "
              "ID=\"41\" PROTOCOLVERSION=\"1.0\">\n<SIMPLERSP>\n<IMETHODRESPONSE NAME=\"ModifyInstance\"/>\n"
              "</SIMPLERSP>\n</MESSAGE>\n</CIM>");
    // The answer comes before the changes are made.
    EXPECT_TRUE(Eventually([this] { return Events().find("(WQ MsgID=41).") != std::string::npos; }));
    // Equality of the whole set fails on a leftover certificate as well as on a missing one.
    EXPECT_EQ(Trusted(), (std::set<std::string>{"first-server", "second-server"}));
    EXPECT_EQ(Setting("AnonymousAccess"), "false");
    EXPECT_FALSE(LoggedIn("user=operator&password=changed").empty());
    EXPECT_EQ(Events().find("StubData"), std::string::npos);
    EXPECT_NE(Events().find("HTTP Server Group Configuration task processed successfully \n(WQ MsgID=41)."),
              std::string::npos)
        << Events();
}

TEST_F(CimProxyTest, AnInstanceWithoutPropertiesIsAnErrorAndALongBodyAppliesEveryProperty) {
    CommandResult reply = Cim(administrator, "ModifyInstance",
                              Call("<MESSAGE ID=\"7\" PROTOCOLVERSION=\"1.0\">", "ModifyInstance",
                                   "<INSTANCE CLASSNAME=\"Tzk_Proxy\"></INSTANCE>"));
    EXPECT_NE(BodyAfterHead(reply).find("<ERROR CODE=\"1\" DESCRIPTION=\"Error processing ModifyInstance request\"/>"),
              std::string::npos)
        << reply.output;
    // Looked up without waiting, unlike after an accepted request: the error is already known when
    // the answer is written.
    EXPECT_NE(Events().find("Invalid HTTP Server Group Configuration request \n(WQ MsgID=7)."), std::string::npos);

    // Over 20,000 characters: properties spread through the whole body,
    // the last one a setting.
    std::string properties;
    // Each property takes 366 or 367 characters, so the loop ends after 55 of them with 20,175.
    for (int n = 0; properties.size() < 20000; ++n)
        properties += "<PROPERTY NAME=\"Unknown" + std::to_string(n) + "\" TYPE=\"string\"><VALUE>" +
                      std::string(300, 'v') + "</VALUE></PROPERTY>";
    properties += Property("AnonymousAccess", "false");
    reply = Cim(administrator, "ModifyInstance",
                Call("<MESSAGE ID=\"8\" PROTOCOLVERSION=\"1.0\">", "ModifyInstance",
                     "<INSTANCE CLASSNAME=\"Tzk_Proxy\">" + properties + "</INSTANCE>"));
    EXPECT_EQ(HeaderOf(reply, "CIMMethod"), "ModifyInstance") << reply.output.substr(0, 500);
    EXPECT_TRUE(Eventually([this] { return Events().find("(WQ MsgID=8).") != std::string::npos; }));
    // The setting starts as "true" and its property comes last, so "false" shows that the body was
    // read to its end.
    EXPECT_EQ(Setting("AnonymousAccess"), "false");
}

TEST_F(CimProxyTest, SeveralMethodCallsAreAnsweredAndAppliedOnce) {
    // The calls differ only in this value. Sent as false, true, true, they would leave "true" if
    // all were applied in turn, so "false" at the end means that the first one alone took effect.
    auto call = [](const std::string& anonymous) {
        return "<SIMPLEREQ><IMETHODCALL NAME=\"ModifyInstance\"><IPARAMVALUE NAME=\"ModifiedInstance\">"
               "<VALUE.NAMEDINSTANCE><INSTANCE CLASSNAME=\"Tzk_Proxy\">" +
               Property("AnonymousAccess", anonymous) +
               "</INSTANCE></VALUE.NAMEDINSTANCE></IPARAMVALUE>"
               "</IMETHODCALL></SIMPLEREQ>";
    };
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
        "<MESSAGE ID=\"52\" PROTOCOLVERSION=\"1.0\"><MULTIREQ>" +
        call("false") + call("true") + call("true") + "</MULTIREQ></MESSAGE></CIM>";
    CommandResult reply = Cim(administrator, "ModifyInstance", body);
    ASSERT_EQ(Code(reply), "200") << reply.output;
    std::string answer = BodyAfterHead(reply);
    EXPECT_EQ(answer.find("<CIM "), answer.rfind("<CIM ")) << answer;
    EXPECT_TRUE(Eventually([this] { return Events().find("(WQ MsgID=52).") != std::string::npos; }));
    EXPECT_EQ(Setting("AnonymousAccess"), "false");
    std::string events = Events();
    // The wait above has seen the text at least once, so equal first and last positions mean
    // exactly one entry.
    EXPECT_EQ(events.find("(WQ MsgID=52)."), events.rfind("(WQ MsgID=52).")) << events;
}

TEST_F(CimProxyTest, BodiesNestedTooDeepOrExpandingTooFarAreRefusedAndTheServerGoesOn) {
    // Every element is closed again, so the body is well formed and its depth of 2000 is what gets
    // it refused.
    std::string deep;
    for (int n = 0; n < 2000; ++n)
        deep += "<a>";
    for (int n = 0; n < 2000; ++n)
        deep += "</a>";
    std::string entities = ExpandingEntities(5);
    // In the last case the document type has to stand between the XML declaration and the root
    // element, so the declaration that Call writes is cut off and one is put in front by hand.
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"bare nesting", "<?xml version=\"1.0\"?>" + deep},
        {"nesting in a call", Call("<MESSAGE ID=\"9\" PROTOCOLVERSION=\"1.0\">", "ModifyInstance",
                                   "<INSTANCE CLASSNAME=\"Tzk_Proxy\">" + deep + "</INSTANCE>")},
        {"expansion", "<?xml version=\"1.0\"?><!DOCTYPE CIM [" + entities + "]>" +
                          Call("<MESSAGE ID=\"9\" PROTOCOLVERSION=\"1.0\">", "ModifyInstance",
                               "<INSTANCE CLASSNAME=\"Tzk_Proxy\">" + Property("Logging", "&e5;") + "</INSTANCE>")
                              .substr(std::strlen("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"))},
    };
    // Like any body that does not load: no CIM answer, the path's own
    // reply (there is no such page).
    for (const auto& c : cases) {
        CommandResult reply = Cim(administrator, "ModifyInstance", c.body);
        EXPECT_EQ(Code(reply), "404") << c.name << reply.output.substr(0, 300);
        EXPECT_EQ(HeaderOf(reply, "CIMMethod"), "") << c.name;
    }
    EXPECT_EQ(Events().find("(WQ MsgID=9)."), std::string::npos);
    // The setting is unchanged, and reading it takes a complete request, so this also shows the
    // server still answering after the three refusals.
    EXPECT_EQ(Setting("Logging"), "true");
}

// A message element with 100,000 attributes is answered like any other,
// in a fraction of the time curl allows (20 s).
TEST_F(CimProxyTest, AMessageWithManyAttributesIsAnsweredAtOnce) {
    // The element stays open here, and its closing bracket is added in the call below. The
    // attribute names are numbered because XML allows each name once per element. Comparing every
    // new name with all earlier ones would take about 5,000,000,000 comparisons, which is what the
    // time limit would bring to light.
    std::string message = "<MESSAGE ID=\"7\" PROTOCOLVERSION=\"1.0\"";
    for (int n = 0; n < 100000; ++n)
        message += " a" + std::to_string(n) + "=\"x\"";
    CommandResult reply = Cim(administrator, "EnumerateInstances", Call(message + ">", "EnumerateInstances", ""));
    EXPECT_EQ(Code(reply), "200") << reply.output.substr(0, 300);
    // The ID stands before the many attributes and must still come back in the answer.
    EXPECT_NE(BodyAfterHead(reply).find("<MESSAGE ID=\"7\""), std::string::npos) << reply.output.substr(0, 300);
}

}  // namespace
