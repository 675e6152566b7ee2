// The help menu and the test component help: the menu's items, and every
// component of the engine's catalog with its devices, the tests the
// factory setting and advanced mode let through, and their parameters.
#include "ui/vek/private/help/HelpPages.h"

#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/EngineBridge.h"
#include "webserver/http/HttpText.h"
#include "ui/vek/private/help/RowColour.h"
#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <sstream>
#include <vector>

namespace {

std::string Html(const std::string& text) { return HtmlEscape(text.c_str()); }

// The tests of a device that the page lists.
struct TestFilter {
    // The two flags together form the key of an entry; both must match for its path to be used.
    bool factory;
    bool advanced;
    const char* path;
};
// One entry for each of the four pairs of flags. Outside factory mode a test needs fieldtest='1';
// without advanced mode it needs destructive='0'. With both flags set the path has no condition,
// with neither set both conditions apply.
const TestFilter testFilters[] = {
    {true, true, "test"},
    {true, false, "test[@destructive='0']"},
    {false, true, "test[@fieldtest='1']"},
    {false, false, "test[@fieldtest='1' @destructive='0']"},
};

// Both settings are read anew on each call, so a change shows on the next page that is built.
const char* TestPath() {
    bool factory = IsFactoryMode();
    for (const TestFilter& filter : testFilters)
        if (filter.factory == factory && filter.advanced == DiagVekServer::advancedMode)
            return filter.path;
    // The table holds every pair of flags, so the loop has already returned by now. An entry taken
    // out of the table would bring its pair here, to the path that lists every test.
    return testFilters[0].path;
}

// Both results are escaped. The value is shown in the catalog's own words, while the callers pass
// a substitute that is already translated.
std::string OrUndefined(const std::string& value, const std::string& undefined) {
    return value.empty() ? Html(undefined) : Html(value);
}

// Writes the test's row and then one row per parameter, each taking the next colour. The table has
// four columns; a parameter has only three cells, so its default value spans the last two.
void WriteTestRows(std::ostream& out, const XmlObject& test, RowColour& colour) {
    std::string kind;
    // Quick wins over complete: a test with both set to 1 is shown as "Quick Test". With neither,
    // the cell stays empty.
    if (test.GetAttributeValue(xmldef::quick) == "1")
        kind = Translate("Quick") + " " + Translate("Test");
    else if (test.GetAttributeValue(xmldef::complete) == "1")
        kind = Translate("Complete") + " " + Translate("Test");
    out << "<tr bgcolor='" << colour.Next() << "'><td class=subhead nowrap>&nbsp;&nbsp;&nbsp;&nbsp;\n"
        << OrUndefined(test.GetAttributeValue(xmldef::caption), Translate("Test Name") + " " + Translate("Undefined"))
        << "</td><td>\n"
        << OrUndefined(test.GetAttributeValue(xmldef::description),
                       Translate("Description") + " " + Translate("Undefined"))
        << "</td><td width=85>\n"
        << Html(kind) << "</td><td>\n"
        << (test.GetAttributeValue(xmldef::destructive) == "1" ? Html(Translate("Advanced")) : "") << "</td></tr>\n";
    for (const XmlObject* parameter : test.FindObjects(xmldef::parameter))
        out << "<tr bgcolor='" << colour.Next()
            << "'><td class=subhead nowrap>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n"
            << OrUndefined(parameter->GetAttributeValue(xmldef::caption), Translate("Undefined")) << "</td><td>\n"
            << OrUndefined(parameter->GetAttributeValue(xmldef::description),
                           Translate("Description") + " " + Translate("Undefined"))
            << "</td><td colspan=2>\n"
            << OrUndefined(parameter->GetAttributeValue(xmldef::defaultValue), Translate("Undefined"))
            << "</td></tr>\n";
}

}  // namespace

// The number goes into both the element id and the doMenuItem call, so it must be unique within
// the menu. The link stands between single quotes twice and must not contain one; the label is
// written as markup, as it comes.
void WriteHelpMenuItem(std::ostream& out, int number, const std::string& link, const std::string& label) {
    out << "<tr><td><a id='item" << number << "' onClick=\"doMenuItem(" << number << ", '" << link << "')\"\n"
        << "   target=dataFrame href='" << link << "'>" << label << "</a></td></tr>\n";
}

int HelpMenu(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    std::ostringstream out;
    out << "  <tr><td><b>" << Translate("Topics in this help include:") << "</b></td></tr>\n";
    // Counted up with each item written, so the numbers start at 0 and have no gaps, also when the
    // survey-only menu stops after the first.
    int number = 0;
    WriteHelpMenuItem(out, number++, HelpDocumentLink(), Translate("Orvane Perceva Diagnostics Help Content"));
    if (!DiagVekServer::surveyOnlyEnvior) {
        WriteHelpMenuItem(out, number++, "/diagnostics/help/errorcodeframe.htm", Translate("Error Codes"));
        WriteHelpMenuItem(out, number++, "/diagnostics/help/tchelp.htm", Translate("Test Component"));
    }
    return WriteText(ecb, writer, out.str());
}

int HelpContent(EXTENSION_CONTROL_BLOCK*, TagWriter, int) { return 1; }

int tcHelp(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    XmlObject catalog(EngineExecute("<diagCatalog/>"));
    // Chosen once before the loops, so one page applies the same filter to every device.
    const char* testPath = TestPath();
    RowColour colour;
    std::ostringstream out;
    out << "<table><tr><td class='head'>" << Translate("Test Component") << " " << Translate("Help")
        << "</td></tr></table>\n<table width=100%>\n";
    // Each child of the reply's root is taken as a component, whatever its tag. The heading is
    // written before the devices are looked at, so a component without devices still shows its
    // name.
    for (const XmlObject* component = catalog.BeginObjects(); component != catalog.EndObjects(); ++component) {
        out << "<tr><td class=heading colspan=4>" << Html(component->GetAttributeValue(xmldef::name)) << "</td></tr>\n";
        for (const XmlObject* device : component->FindObjects(xmldef::device)) {
            std::vector<XmlObject*> tests = device->FindMatchingObjects(testPath, "");
            // A device with no test left after filtering is dropped together with its caption, so
            // no caption stands above an empty list.
            if (tests.empty())
                continue;
            // A device without a caption gets no row and uses up no colour: its tests follow on
            // from the rows before them, still alternating.
            std::string caption = device->GetAttributeValue(xmldef::caption);
            if (!caption.empty())
                out << "<tr bgcolor='" << colour.Next() << "'><td  colspan=4 class='head'>" << Html(caption)
                    << "</td></tr>\n";
            for (const XmlObject* test : tests)
                WriteTestRows(out, *test, colour);
        }
    }
    out << "</table>\n";
    return WriteText(ecb, writer, out.str());
}
