// The tests a test page offers to the client of the request: one filter for
// the tests a page lists and the tests its post runs, and what a page says
// of the tests it leaves out for a browser on another machine.
#pragma once

#include "xml/XmlObject.h"

#include <string>

struct TestOffer {
    const char* testFlag;           // xmldef::quick or xmldef::complete; null: any test
    bool byModeAndField;            // interactive tests only in test mode "interactive", and
                                    // outside FACTORY field tests only
    bool destructiveNeedsAdvanced;  // destructive tests only in advanced mode
    bool factoryOffersAll;          // under FACTORY no destructive condition either
};

// The attribute filter of the tests offered to the client of the request
// (clientAddress), in the current test mode, environment and advanced mode.
// A browser on another machine is offered no test that needs someone at the
// server (media, equipment, a window, or a local-only test).
std::string OfferedTestFilter(const TestOffer& offer);
// The same for a client at the server or elsewhere.
std::string OfferedTestFilter(const TestOffer& offer, bool localClient);
// Whether the offer takes destructive tests now.
bool OffersDestructive(const TestOffer& offer);
// Whether the test of the identification is offered to the client.
bool IsOfferedTest(const TestOffer& offer, const XmlObject& test);
// Refuses (JvrError, with the reason) a test of the identification that is
// not offered to the client.
void RequireOfferedTest(const TestOffer& offer, const XmlObject& test);

// The paragraph that names the tests left out for a browser on another
// machine because they need someone at the server (those a browser at the
// server would be offered), each as "device: test"; empty for a browser at
// the server or when none is left out.
std::string LeftOutForRemoteNotice(const TestOffer& offer);
