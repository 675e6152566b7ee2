// The tests a test page offers to the client of the request: one filter for
// the tests a page lists and the tests its post runs, of those the login of
// the request runs (RequestMayRunTest, DiagForms.h), and what a page says
// of the tests it leaves out for a browser on another machine and of the
// devices it leaves out for every browser.
#pragma once

#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "xml/XmlObject.h"

#include <string>
#include <vector>

struct TestOffer {
    const char* testFlag;           // xmldef::quick or xmldef::complete; null: any test
    bool byModeAndField;            // interactive tests only in test mode "interactive", and
                                    // outside FACTORY field tests only
    bool destructiveNeedsAdvanced;  // destructive tests only in advanced mode
    bool factoryOffersAll;          // under FACTORY no destructive condition either
};

// What the pages that run a job named test by test offer (the script
// editor's run by class, the script loader, a retest): any test of any
// mode; destructive ones in advanced mode or at a factory station.
extern const TestOffer jobTestOffer;

// The attribute filter of the tests offered to the client of the request
// (clientAddress), in the current test mode, environment and advanced mode
// (or in the modes given: those a post's fields would leave).
// A browser on another machine is offered no test that needs someone at the
// server (media, equipment, a window, or a local-only test).
std::string OfferedTestFilter(const TestOffer& offer);
// The same for a client at the server or elsewhere.
std::string OfferedTestFilter(const TestOffer& offer, bool localClient,
                              const TestModes& modes = CurrentTestModes());
// Whether the offer takes destructive tests in the modes.
bool OffersDestructive(const TestOffer& offer, const TestModes& modes = CurrentTestModes());
// The tests at the path below `from` that the filter (an OfferedTestFilter)
// takes and the login of the request runs: what a page lists and runs.
std::vector<XmlObject*> FindOfferedTests(const XmlObject& from, const std::string& path, const std::string& filter);
// Whether the test of the identification is offered to the client.
bool IsOfferedTest(const TestOffer& offer, const XmlObject& test, const TestModes& modes = CurrentTestModes());
// Refuses a test of the identification that is not offered to the client:
// one the login does not run with NotAdministrator{administratoronly::test}
// (RequestOrigin.h), any other with JvrError and the reason.
void RequireOfferedTest(const TestOffer& offer, const XmlObject& test, const TestModes& modes = CurrentTestModes());

// The identified tests of that name (compared without case) of the first
// device of that name, or with byClass of every device of that class.
std::vector<const XmlObject*> IdentifiedTests(const std::string& device, const std::string& test, bool byClass);
// Refuses (RequireOfferedTest) a job with a runTest of an identified test
// (its device named, or a class filter "device[@class='...']" for every
// device of the class) that the offer leaves out; tests the identification
// does not hold are left to the engine.
void RequireOfferedJob(const TestOffer& offer, const XmlObject& job, const TestModes& modes = CurrentTestModes());

// The paragraph that names the tests left out for a browser on another
// machine because they need the server (those a browser at the server would
// be offered), each as "device: test: why" (equipment, or someone, at the
// server); with devicesNamedApart not the devices of which that browser is
// offered no test at all (LeftOutDevicesNotice names those). Empty for a
// browser at the server or when none is left out.
std::string LeftOutForRemoteNotice(const TestOffer& offer, bool devicesNamedApart = false);

// A device a page runs nothing of, and why.
struct LeftOutDevice {
    std::string caption;
    std::string why;  // translated
};
// Every device a page runs nothing of for the client of the request, as
// LeftOutDevicesNotice names them, in the identification's order.
std::vector<LeftOutDevice> LeftOutDevices(const TestOffer& offer);

// The paragraph that names every device a page runs nothing of for the
// client of the request, each as "device: why": one the identification
// lists although it cannot be tested, and one with tests of the page's kind
// none of which it offers (equipment or someone needed at the server, the
// Interactive mode needed where it is offered, not field tests,
// destructive). Empty when it leaves none out.
std::string LeftOutDevicesNotice(const TestOffer& offer);

// Why the offer leaves out the tests to the client (at the server or not):
// the reasons, each once, in the filter's order, then that only the
// administrator runs them.
std::vector<std::string> WhyNotOffered(const TestOffer& offer, const std::vector<XmlObject*>& tests, bool localClient);
