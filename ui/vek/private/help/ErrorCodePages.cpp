// The error-code pages: the search field and column headings, the wait
// page, and the rows of every error catalog of the working directory, one
// colour sequence across all files, each file read into an element of its
// own.
#include "ui/vek/private/help/HelpPages.h"

#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "webserver/http/HttpText.h"
#include "ui/vek/private/help/RowColour.h"
#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "ui/vek/XmlToJavaScript.h"
#include "xml/xmldef.h"

#include <filesystem>
#include <sstream>
#include <system_error>

namespace {

// Looked for anywhere in a file name, not just at its end: "second.err.xml.bak" counts as a
// catalog, "other.xml" does not.
const char* const catalogMark = ".err.xml";

std::string Html(const std::string& text) { return HtmlEscape(text.c_str()); }

// The text of the root's first `kind` element named `name`, translated;
// `undefined` when there is none or it is empty.
std::string NamedText(const XmlObject& root, const char* kind, const std::string& name, const char* undefined) {
    // Without a name there is nothing to look up, so an error that refers to no message or repair
    // goes straight to the undefined text and can't match an element that has no name.
    if (!name.empty())
        for (const XmlObject* child = root.BeginObjects(); child != root.EndObjects(); ++child)
            if (child->CompareTag(kind) == 0 && child->GetAttributeValue(xmldef::name) == name) {
                // The first element of the name decides: if it is empty the search ends, and a
                // later one with the same name is not tried.
                if (child->GetContent().empty())
                    break;
                // Translation goes first because it looks up the catalog's plain text; escaping
                // then covers the translated words as well.
                return Html(Translate(child->GetContent()));
            }
    return Html(Translate(undefined));
}

// Writes one row per error, going down from device to test to error. Messages and repairs are
// looked up among the children of the root, so errors of different devices can share one by name.
// The caller owns the colour, which lets the shading go on from one catalog to the next.
void WriteCatalogRows(std::ostream& out, const XmlObject& catalog, RowColour& colour) {
    for (const XmlObject* device : catalog.FindObjects(xmldef::device)) {
        // A catalog names the device by its class and the test by its name;
        // a caption, where one is given, goes first.
        std::string deviceCaption = device->GetAttributeValue(xmldef::caption);
        if (deviceCaption.empty())
            deviceCaption = device->GetAttributeValue(xmldef::class_x);
        for (const XmlObject* test : device->FindObjects(xmldef::test)) {
            std::string testCaption = test->GetAttributeValue(xmldef::caption);
            if (testCaption.empty())
                testCaption = test->GetAttributeValue(xmldef::name);
            for (const XmlObject* error : test->FindObjects(xmldef::error)) {
                // Escaped once for both places it is used, the quoted anchor name and the visible
                // text. Two tests may report the same code, and then two rows carry the same
                // anchor name.
                std::string code = Html(error->GetAttributeValue(xmldef::code));
                out << "<tr bgcolor='" << colour.Next() << "'>\n<td width=20>\n";
                // A row without a code gets no anchor, so no link can lead to it.
                if (!code.empty())
                    out << "<a name=\"" << code << "\">" << code << "</a>\n";
                else
                    out << Html(Translate("Undefined") + " " + Translate("Error Code")) << "\n";
                out << "</td><td width=170>\n";
                out << (deviceCaption.empty() ? Html(Translate("Device") + " " + Translate("Undefined"))
                                              : Html(Translate(deviceCaption)))
                    << ", ";
                out << (testCaption.empty() ? Html(Translate("Test Name") + " " + Translate("Undefined"))
                                            : Html(Translate(testCaption)))
                    << "\n";
                out << "</td><td width=250>\n"
                    << NamedText(catalog, xmldef::message, error->GetAttributeValue(xmldef::message),
                                 "Undefined Message")
                    << "\n</td><td width=500>\n"
                    << NamedText(catalog, xmldef::repair, error->GetAttributeValue(xmldef::repair), "Undefined Repair")
                    << "\n</td></tr>\n";
            }
        }
    }
}

}  // namespace

// The script and the button lean on the page around them: search(), FindErrorCode() and the form
// errorButtonForm are used here but not defined by this script.
int ErrorCodeButtons(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    std::ostringstream out;
    out << "<script>\nfunction findString(strFound, str)\n{\n"
        << "  if (!strFound) alert (\"" << JavaScriptStringText(Translate("String")) << " '\"+str+\"' "
        << JavaScriptStringText(Translate("not found")) << "\") // string not found\n"
        << "}\nfunction isErrorCodeValid(){\n"
        << " if (window.document.errorButtonForm.errorCode.value != '')\n"
        << "   search(window.document.errorButtonForm.errorCode.value, "
           "parent.parent.parent.frames.dataFrame.frames.codeFrame);\n"
        << "}\n</script>\n";
    out << "<table><tr><td><input type=text name=\"errorCode\" size=6 maxlength=\"6\"></td>\n"
        << "<td>" << BuildButton(Translate("Find Error Codes"), "FindErrorCode()", "") << "</td></tr></table>\n";
    out << "<table><tr><td class=head>" << Translate("Error Codes") << "</td></tr></table>\n";
    // The headings form a table of their own, apart from the rows ErrorCodes writes. The widths
    // 170, 250 and 500 are repeated in WriteCatalogRows; change both together or the columns drift
    // apart.
    out << "<table width=100%><tr><td class=heading width=23>" << Translate("Code") << "</td>\n"
        << "<td class=heading width=170>" << Translate("Device") << ", " << Translate("Test") << "</td>\n"
        << "<td class=heading width=250>" << Translate("Message") << "</td>\n"
        << "<td class=heading width=500>" << Translate("Recommended Repair") << "</td></tr></table>\n";
    return WriteText(ecb, writer, out.str());
}

// The address is relative, so it is resolved against the page that holds this text.
int PleaseWait(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    return WriteText(ecb, writer,
                     "<body onload=\"document.location='help/errorcode.htm'\">\n"
                     "<center><table width=100%><tr><td class=head>" +
                         Translate("please wait") + " - " + Translate("Retrieving") + " " + Translate("Error Codes") +
                         "</td></tr></table></center>\n</body>\n");
}

// One RowColour lives through the whole loop, so a file with an odd number of rows makes the next
// file start with the other colour.
int ErrorCodes(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    std::ostringstream out;
    out << "<table width=100%>\n";
    RowColour colour;
    std::error_code error;
    // With an error_code the listing reports failure instead of throwing: a directory that can't
    // be opened gives no rows, and a failed step ends the loop but keeps the rows gathered so far.
    // The order is whatever the file system gives; nothing sorts it.
    for (std::filesystem::directory_iterator entry(".", error), end; !error && entry != end; entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (name.find(catalogMark) == std::string::npos)
            continue;
        // A file of its own for each catalog: one that cannot be read or is
        // empty adds nothing.
        XmlObject catalog;
        // The bare file name is enough because the listing is of the working directory itself.
        catalog.LoadFromFile(name);
        WriteCatalogRows(out, catalog, colour);
    }
    out << "</table>\n<script language=Javascript>\n";
    return WriteText(ecb, writer, out.str());
}
