// The complete-test page family: the thorough tests of every device, or of
// one; destructive tests only in advanced mode, never unattended.
#include "ui/vek/private/quicktest/TestPageKind.h"
#include "ui/vek/private/quicktest/TestPages.h"

#include "xml/xmldef.h"

namespace {
// One set of values for the whole process. The table below points to it, so the page, its post and
// the unattended run all reach the same object through the kind they are given.
RememberedTestValues completeTestValues;
}

const TestPageKind completeTestKind = {
    xmldef::complete,
    "completeTestForm",
    "Complete Test",
    "Schedule Complete Tests",
    "completetest",
    "Select a device from the list and press \"Begin Testing\" to run a complete test of the selected device.",
    "Select \"All Devices\" to run a complete test of all devices.",
    "completeTest.src.xml",
    false,
    true,
    true,
    true,
    {xmldef::component, xmldef::device, xmldef::test, xmldef::Slot, xmldef::description, xmldef::singleThread,
     xmldef::interactive, xmldef::disableUITime},
    {xmldef::component, xmldef::device, xmldef::test, xmldef::Slot, xmldef::description, xmldef::interactive,
     xmldef::singleThread},
    &completeTestValues,
};

int CompleteTestContent(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // Runs before the writer sends any of the page.
    SetSavedScriptStatus(ecb, *completeTestKind.remembered);
    // The body is passed through "%s" because the writer takes a format: a percent sign in the
    // markup, such as width=100%, would otherwise be read as a conversion.
    writer(ecb, "%s", TestPageBody(completeTestKind).c_str());
    return 1;
}

void CompleteTestPost(const std::string& form) { TestPagePost(completeTestKind, form); }

std::string RunCompleteTest() { return RunUnattendedTest(completeTestKind, ProgramWaits()); }
