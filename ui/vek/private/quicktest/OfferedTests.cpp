// The tests a test page offers to the client of the request: one filter by
// test flag, test mode, client, environment and advanced mode, shared by
// the lists and the posts of the quick-, complete- and custom-test pages
// together with the login's own decision of the tests it runs,
// the check of a job's tests, and the notices of the tests left out for a
// browser on another machine and of the devices left out for every browser.
#include "ui/vek/private/quicktest/OfferedTests.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/private/sentrid/extension/RequestOrigin.h"
#include "ui/vek/private/sentrid/extension/PageText.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <arpa/inet.h>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

// " @name='value'".
std::string Condition(const char* name, const char* value) { return std::string(" @") + name + "='" + value + "'"; }

bool LocalClient() { return clientAddress == htonl(INADDR_LOOPBACK); }

// The conditions of the tests that need no one at the server.
const char* const atTheServer[] = {xmldef::requiresMedia, xmldef::requiresEquipment, xmldef::requiresWindow,
                                   xmldef::localOnly};

// The class of a runTest's device written as a class filter
// ("device[@class='...']"), unescaped; false for a device name.
bool DeviceClassOf(const std::string& device, std::string& deviceClass) {
    std::string prefix = std::string(xmldef::device) + "[@" + xmldef::class_x + "='";
    if (device.compare(0, prefix.size(), prefix) != 0 || device.size() < prefix.size() + 2 ||
        device.compare(device.size() - 2, 2, "']") != 0)
        return false;
    // The class was written escaped for an attribute (XmlEscaped): read back
    // as one.
    deviceClass = device.substr(prefix.size(), device.size() - prefix.size() - 2);
    try {
        deviceClass = XmlObject("<c v='" + deviceClass + "'/>").GetAttributeValue("v");
    } catch (const std::exception&) {
        // not escaped text: as it stands
    }
    return true;
}

// Whether the login of the request runs the test.
bool RunByTheLogin(const XmlObject& test) { return RequestMayRunTest(test.GetAttributeValue(xmldef::name)); }

}  // namespace

const TestOffer jobTestOffer = {nullptr, false, true, true};

std::vector<const XmlObject*> IdentifiedTests(const std::string& device, const std::string& test, bool byClass) {
    std::vector<const XmlObject*> found;
    for (const XmlObject* candidate :
         DiagVekServer::IDObject.Get().FindMatchingObjects(std::string(xmldef::category) + "/" + xmldef::device, "")) {
        if (compare_nocase(candidate->GetAttributeValue(byClass ? xmldef::class_x : xmldef::name), device) != 0)
            continue;
        for (const XmlObject* one : candidate->FindObjects(xmldef::test))
            if (compare_nocase(one->GetAttributeValue(xmldef::name), test) == 0) {
                found.push_back(one);
                break;
            }
        if (!byClass)
            break;  // the first device of that name stands for it
    }
    return found;
}

std::string OfferedTestFilter(const TestOffer& offer, bool localClient, const TestModes& modes) {
    std::string filter;
    if (offer.testFlag)
        filter += Condition(offer.testFlag, "1");
    if (offer.byModeAndField && modes.testMode != xmldef::interactive)
        filter += Condition(xmldef::interactive, "0");
    if (!localClient)
        for (const char* flag : atTheServer)
            filter += Condition(flag, "0");
    bool factory = IsFactoryMode();
    if (offer.byModeAndField && !factory)
        filter += Condition(xmldef::fieldtest, "1");
    if (!OffersDestructive(offer, modes))
        filter += Condition(xmldef::destructive, "0");
    return filter.empty() ? filter : filter.substr(1);
}

bool OffersDestructive(const TestOffer& offer, const TestModes& modes) {
    return !offer.destructiveNeedsAdvanced || modes.advancedMode ||
           (offer.factoryOffersAll && IsFactoryMode());
}

std::string OfferedTestFilter(const TestOffer& offer) { return OfferedTestFilter(offer, LocalClient()); }

std::vector<XmlObject*> FindOfferedTests(const XmlObject& from, const std::string& path, const std::string& filter) {
    std::vector<XmlObject*> tests = from.FindMatchingObjects(path, filter);
    tests.erase(std::remove_if(tests.begin(), tests.end(), [](const XmlObject* test) { return !RunByTheLogin(*test); }),
                tests.end());
    return tests;
}

bool IsOfferedTest(const TestOffer& offer, const XmlObject& test, const TestModes& modes) {
    return RunByTheLogin(test) && test.MatchesFilter(OfferedTestFilter(offer, LocalClient(), modes));
}

void RequireOfferedTest(const TestOffer& offer, const XmlObject& test, const TestModes& modes) {
    if (IsOfferedTest(offer, test, modes))
        return;
    // Neither a mode nor the browser's place would offer it to this login.
    if (!RunByTheLogin(test))
        throw NotAdministrator{administratoronly::test};
    const XmlObject* device = test.GetParentObject();
    std::string name = (device ? device->GetAttributeValue(xmldef::caption) + ": " : std::string()) +
                       test.GetAttributeValue(xmldef::caption);
    const char* reason = !test.MatchesFilter(OfferedTestFilter(offer, true, modes))
                             ? "This page does not offer it in this test mode."
                         : test.GetAttributeValue(xmldef::requiresEquipment) == "1"
                             ? "It needs equipment at the server: only a browser there runs it."
                             : "It needs someone at the server: only a browser there runs it.";
    throw JvrError(Translate("Test not offered"), name + ": " + Translate(reason));
}

std::string LeftOutForRemoteNotice(const TestOffer& offer, bool devicesNamedApart) {
    if (LocalClient())
        return std::string();
    std::string atServer = OfferedTestFilter(offer, true);
    std::string here = OfferedTestFilter(offer, false);
    std::string items;
    for (const XmlObject* device :
         DiagVekServer::IDObject.Get().FindMatchingObjects(std::string(xmldef::category) + "/" + xmldef::device, "")) {
        if (devicesNamedApart && FindOfferedTests(*device, xmldef::test, here).empty())
            continue;  // LeftOutDevicesNotice names it
        for (XmlObject* test : FindOfferedTests(*device, xmldef::test, atServer))
            if (!test->MatchesFilter(here)) {
                std::string why;
                for (const std::string& reason : WhyNotOffered(offer, {test}, false))
                    why += (why.empty() ? "" : "; ") + reason;
                items += "<li>" +
                         HtmlText(device->GetAttributeValue(xmldef::caption) + ": " +
                                  test->GetAttributeValue(xmldef::caption) + ": " + why) +
                         "</li>\n";
            }
    }
    if (items.empty())
        return items;
    return "<div id='leftOutAtServer'><b>" + HtmlText(Translate("Tests not offered to a browser on another machine:")) +
           "</b>\n<ul>\n" + items + "</ul></div>\n";
}

void RequireOfferedJob(const TestOffer& offer, const XmlObject& job, const TestModes& modes) {
    if (job.CompareTag(xmldef::runTest) == 0) {
        std::string device = job.GetAttributeValue(xmldef::device);
        std::string deviceClass;
        bool byClass = DeviceClassOf(device, deviceClass);
        for (const XmlObject* test :
             IdentifiedTests(byClass ? deviceClass : device, job.GetAttributeValue(xmldef::test), byClass))
            RequireOfferedTest(offer, *test, modes);
    }
    for (const XmlObject* child = job.BeginObjects(); child != job.EndObjects(); ++child)
        RequireOfferedJob(offer, *child, modes);
}

std::vector<std::string> WhyNotOffered(const TestOffer& offer, const std::vector<XmlObject*>& tests, bool localClient) {
    // Why a test is not offered, by every condition of the filter it fails;
    // the Interactive mode is offered to a browser at the server only, so
    // another machine's browser is told its tests need someone there.
    bool byMode = offer.byModeAndField && DiagVekServer::testMode != xmldef::interactive;
    struct Rule {
        bool applies;
        const char* flag;
        const char* value;
        const char* why;
    };
    const Rule rules[] = {
        {!localClient, xmldef::requiresEquipment, "0", "its tests need equipment at the server"},
        {!localClient, xmldef::requiresMedia, "0", "its tests need someone at the server"},
        {!localClient, xmldef::requiresWindow, "0", "its tests need someone at the server"},
        {!localClient, xmldef::localOnly, "0", "its tests need someone at the server"},
        {byMode && !localClient, xmldef::interactive, "0", "its tests need someone at the server"},
        {byMode && localClient, xmldef::interactive, "0", "its tests need the Interactive mode"},
        {offer.byModeAndField && !IsFactoryMode(), xmldef::fieldtest, "1", "its tests are not field tests"},
        {!OffersDestructive(offer), xmldef::destructive, "0", "its tests are destructive"},
    };
    std::vector<std::string> reasons;
    for (const Rule& rule : rules) {
        if (!rule.applies)
            continue;
        std::string condition = Condition(rule.flag, rule.value).substr(1);
        bool fails = false;
        for (const XmlObject* test : tests)
            fails = fails || !test->MatchesFilter(condition);
        std::string why = Translate(rule.why);
        if (fails && std::find(reasons.begin(), reasons.end(), why) == reasons.end())
            reasons.push_back(why);
    }
    if (std::any_of(tests.begin(), tests.end(), [](const XmlObject* test) { return !RunByTheLogin(*test); }))
        reasons.push_back(Translate("only the administrator runs its tests"));
    return reasons;
}

std::vector<LeftOutDevice> LeftOutDevices(const TestOffer& offer) {
    bool local = LocalClient();
    std::string offered = OfferedTestFilter(offer, local);
    std::string kind = offer.testFlag ? Condition(offer.testFlag, "1").substr(1) : std::string();
    std::vector<LeftOutDevice> devices;
    for (const XmlObject* device :
         DiagVekServer::IDObject.Get().FindMatchingObjects(std::string(xmldef::category) + "/" + xmldef::device, "")) {
        std::string why;
        if (device->FindObjects(xmldef::test).empty()) {
            // A device the identification lists although it has no test
            // (memory none of whose range can be tested).
            if (device->GetAttributeValue(xmldef::listWithoutTests) != "1")
                continue;
            why = Translate("it cannot be tested");
        } else {
            std::vector<XmlObject*> tests = device->FindMatchingObjects(xmldef::test, kind);
            if (tests.empty() || !FindOfferedTests(*device, xmldef::test, offered).empty())
                continue;
            for (const std::string& reason : WhyNotOffered(offer, tests, local))
                why += (why.empty() ? "" : "; ") + reason;
        }
        devices.push_back({device->GetAttributeValue(xmldef::caption), why});
    }
    return devices;
}

std::string LeftOutDevicesNotice(const TestOffer& offer) {
    std::string items;
    for (const LeftOutDevice& device : LeftOutDevices(offer))
        items += "<li>" + HtmlText(device.caption + ": " + device.why) + "</li>\n";
    if (items.empty())
        return items;
    return "<div id='leftOutDevices'><b>" +
           HtmlText(Translate("Devices this page leaves out, as it runs none of their tests:")) + "</b>\n<ul>\n" +
           items + "</ul></div>\n";
}
