// The quick-test page family: the short tests of every device, or of one.
#include "ui/vek/private/quicktest/TestPageKind.h"
#include "ui/vek/private/quicktest/TestPages.h"

#include "xml/xmldef.h"

namespace {
// Outlives a single request: the form is refilled from these values, and one-time messages wait in
// them until the next page body is built.
RememberedTestValues quickTestValues;
}

// Filled by position, so the order must follow TestPageKind's members; swapping two of the four
// adjacent flags would still compile.
const TestPageKind quickTestKind = {
    xmldef::quick,
    "quickTestForm",
    "Quick Test",
    "Schedule Quick Tests",
    "quicktest",
    "Select a device from the list and press \"Begin Testing\" to run a quick test of the selected device.",
    "Select \"All Devices\" to run a quick test of all devices.",
    "quickTest.src.xml",
    true,
    false,
    false,
    false,
    {xmldef::component, xmldef::device, xmldef::test, xmldef::Slot, xmldef::description, xmldef::quick,
     xmldef::singleThread, xmldef::interactive, xmldef::disableUITime},
    {xmldef::component, xmldef::device, xmldef::test, xmldef::Slot, xmldef::description, xmldef::interactive,
     xmldef::quick, xmldef::singleThread},
    &quickTestValues,
};

int QuickTestContent(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // Comes before TestPageBody, which takes the saved-script line out of the same remembered
    // values.
    SetSavedScriptStatus(ecb, *quickTestKind.remembered);
    // The body goes through "%s" because it holds percent signs itself, as in width=100%, which a
    // format string would misread.
    writer(ecb, "%s", TestPageBody(quickTestKind).c_str());
    return 1;
}

void QuickTestPost(const std::string& form) { TestPagePost(quickTestKind, form); }

std::string RunQuickTest() { return RunUnattendedTest(quickTestKind, ProgramWaits()); }
