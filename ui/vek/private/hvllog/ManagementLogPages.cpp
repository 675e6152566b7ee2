// The management-log page and its note window: the log read through the
// hardware-access layer, written newest entry first with a box each, the
// colour of its rows carried from page to page; the ticked boxes of a GET
// marked repaired; notes appended.
#include "ui/vek/private/hvllog/ManagementLogPages.h"

#include "xml/DebugOutput.h"
#include "ai/SchedulerNames.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "webserver/http/HttpText.h"
#include "ui/vek/private/sentrid/saving/LogPageSave.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "ui/vek/XmlToJavaScript.h"
#include "ui/vek/private/help/RowColour.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Builds the log page and the note window as HTML and turns their requests into changes of the
// log. HvlLog reads the log afresh as XML, writes a row per entry and lets the save step add its
// script before the text goes out. Each row's box carries the entry's index in its name; the
// form's GET brings the ticked names back, and HvlLogRequest turns them into numbers again. The
// log page also needs HvlLogClear's tag, because its clear button calls the doclear function
// defined there.
const char* const sortScriptFile = "./html/diagnostics/ovsort.js";
// WriteEntryRow spells this prefix out in the box names. Both must stay the same, or ticked boxes
// are no longer recognised.
const char* const boxPrefix = "hvl";
// Browsers send this value for a ticked box that has no value attribute, and send nothing for an
// unticked one.
const char* const checkedValue = "on";
const char* const saveConfigField = "saveConfig";
constexpr int repairedSeverity = 6;

// The colour of the entry rows, shared by every log page of the process.
RowColour rowColour;

std::string Html(const std::string& text) { return HtmlEscape(text.c_str()); }

// The call keeps to double quotes because BuildButton puts it into a single-quoted onClick
// attribute.
const char* const noteWindow =
    "window.open(\"hvlentry.htm\",\"hvlentry\",\"width=600,height=250,dependent=yes,directories=no,hotkeys=no,"
    "location=no,menubar=no,resizable=no,status=no,toolbar=no\")";

// The start is an open cell tag and the text a catalog key; HvlLog translates the key and closes
// the cell.
struct HeadingCell {
    const char* start;
    const char* text;
};
// Seven headings in the order of the seven cells that WriteEntryRow writes; a column added or
// moved here must change there too.
const HeadingCell headingCells[] = {
    {"    <td class=heading align=center width=20>", "Select"},
    {"    <td class=heading width=50>", "Severity"},
    {"    <td class=heading width=50>", "Class"},
    {"    <td class=heading width=100>", "Last Update"},
    {"    <td class=heading width=100>", "Initial Update"},
    {"    <td class=heading width=30>", "Count"},
    {"    <td class=heading>", "Description"},
};

// Copies the file into a script element the caller has already opened. The path is relative to the
// working directory; without the file the loop ends at once and the page simply lacks the sorting
// code.
void WriteSortScript(std::ostream& out) {
    std::ifstream in(sortScriptFile);
    std::string line;
    while (std::getline(in, line))
        out << line << "\n";
}

// The value is written as JavaScript source, so callers pass the bare words true or false.
void WriteCheckFunction(std::ostream& out, const char* name, const char* value) {
    out << "function " << name << "()\n{\n"
        << "  for (var i = 0; i < document.hvlForm.elements.length; i++)\n  {\n"
        << "    if (document.hvlForm.elements[i].type == 'checkbox' \n"
        << "        && document.hvlForm.elements[i].name != 'stopOnError')\n"
        << "      document.hvlForm.elements[i].checked = " << value << ";\n"
        << "  }\n}\n";
}

// One entry's columns, read from its fields.
struct EntryRow {
    // Text that ReadEntry has already escaped, ready to be written as it is. A column the entry
    // lacks stays empty and gives an empty cell.
    std::string severity, lastUpdate, initialUpdate, count, description;
};

// Sorts the entry's child objects by caption, not by element name: four go to columns, texts join
// the description, and other non-empty fields are listed in brackets. Code C with Text V, A 1 and
// B 2 gives "C: V ( A=1, B=2 )".
EntryRow ReadEntry(const XmlObject& entry) {
    EntryRow row;
    row.description = Html(entry.GetAttributeValue(xmldef::code));
    bool hasText = false;
    std::string extra;
    struct Column {
        const char* name;
        std::string EntryRow::*field;
    };
    const Column columns[] = {{"severity", &EntryRow::severity},
                              {xmldef::lastUpdate, &EntryRow::lastUpdate},
                              {xmldef::initialUpdate, &EntryRow::initialUpdate},
                              {xmldef::count, &EntryRow::count}};
    for (const XmlObject* field = entry.BeginObjects(); field != entry.EndObjects(); ++field) {
        std::string name = field->GetAttributeValue(xmldef::caption);
        const std::string& value = field->GetContent();
        bool column = false;
        for (const Column& c : columns)
            if (compare_nocase(name, c.name) == 0) {
                // When a caption occurs twice, the later value replaces the earlier one.
                row.*c.field = Html(value);
                column = true;
            }
        // Leaves the field here even when its value is empty, so a column never shows up in the
        // bracketed list as well.
        if (column)
            continue;
        if (compare_nocase(name, xmldef::Text) == 0 || compare_nocase(name, xmldef::message) == 0) {
            if (!value.empty()) {
                // Each text adds its own colon and trailing space, so texts T and M after code C
                // read "C: T : M ".
                row.description += ": " + Html(value) + " ";
                hasText = true;
            }
        } else if (!value.empty()) {
            extra += (extra.empty() ? "" : ", ") + Html(name) + "=" + Html(value);
        }
    }
    // Keeps the code apart from a list that follows it, as in "C   ( Fan=3 )".
    if (!hasText)
        row.description += "   ";
    if (!extra.empty())
        row.description += "( " + extra + " )";
    return row;
}

void WriteEntryRow(std::ostream& out, const XmlObject& entry) {
    // Going through a number means the box name needs no escaping. A missing or non-numeric index
    // becomes 0.
    long index = std::strtol(entry.GetAttributeValue(xmldef::index).c_str(), nullptr, 10);
    EntryRow row = ReadEntry(entry);
    // Moves the shared colour on by one row; an empty colour means the row gets no bgcolor.
    const std::string& colour = rowColour.Next();
    out << "  <tr" << (colour.empty() ? "" : " bgcolor=" + colour) << ">\n"
        << "    <td align=center width=10><input type=checkbox name='hvl" << index << "'></td><td width=50>"
        << row.severity << "</td>\n"
        << "    <td width=51>" << Html(entry.GetAttributeValue(xmldef::class_x)) << "</td>\n"
        << "    <td width=100>" << row.lastUpdate << "</td>\n"
        << "    <td width=100>" << row.initialUpdate << "</td>\n"
        << "    <td width=32>" << row.count << "</td>\n"
        << "    <td>" << row.description << "</td>\n"
        << "  </tr>\n";
}

}  // namespace

// The request's fields serve only the save step here. Ticked boxes are handled by HvlLogRequest,
// which has to run before this tag if the page is to show the new severities.
int HvlLog(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    dbgprintf("Calling qhxHvlGetLog()\n");
    std::string text = qhxHvlGetLog();
    dbgprintf("Constructing XMLObject from results of call to qhxHvlGetLog()\n");
    XmlObject log(text);
    XmlObject form = ParseFormData(RequestFormText(ecb));

    std::ostringstream out;
    out << "<script language=JavaScript>\n";
    WriteSortScript(out);
    WriteCheckFunction(out, "checkAll", "true");
    WriteCheckFunction(out, "uncheckAll", "false");
    out << "</script>\n";
    // Browsers with document.all open their own save dialog. The others load the page again with
    // saveConfig=2, which the save step answers by moving to the save-as page.
    out << "<SCRIPT Language='JavaScript'>\n"
        << "function saveConfig()\n{\n"
        << "  if (document.all)\n    document.execCommand('SaveAs');\n"
        << "  else\n    location = \"hvllog.htm?saveConfig=2\";\n"
        << "}\n</SCRIPT>\n";
    // An empty form of its own lets doclear send a POST, while hvlForm sends its boxes by GET.
    out << "<form name='clearform' method=POST></form>\n";
    out << "<table>\n  <tr><td class=head>Jarvel Log</td></tr>\n  <tr><td>\n"
        << BuildButton(Translate("Clear HVL"), "doclear()", "") << "\n"
        << BuildButton(Translate("Add Maintenance Note") + "...", noteWindow, "") << "\n"
        << "  </td></tr>\n</table><hr>\n";
    // Without an action the form goes back to the page's own address, with the ticked boxes in the
    // query.
    out << "<form name='hvlForm' method=get>\n"
        << "<input type='hidden' name='row2Sort' value='3'>\n"
        << "<table width='100%'>\n<tr><td>\n"
        << BuildButton(Translate("Set Selected Items To 'Repaired'"), "document.hvlForm.submit()", "") << "\n"
        << "</td><td align=right>\n"
        << BuildButton(Translate("Check All"), "checkAll()", "") << "</td><td>\n"
        << BuildButton(Translate("Uncheck All"), "uncheckAll()", "") << "</td></tr>\n"
        << "</table>\n";
    out << "<table width=100% ID='table0' class='sortable'>\n  <tr>\n";
    for (const HeadingCell& cell : headingCells)
        out << cell.start << Translate(cell.text) << "</td>\n";
    out << "  </tr>\n";
    // Counts from the number of objects down to 1 and reads n - 1, so three entries are read as 2,
    // 1, 0. An unsigned index tested for being at least 0 would never end the loop.
    for (unsigned n = log.GetNumberOfObjects(); n > 0; --n)
        WriteEntryRow(out, *log.GetObjectAt(n - 1));
    if (log.GetNumberOfObjects() == 0)
        out << "<tr></tr>\n";
    out << "</table>\n</form>\n";

    std::string page = out.str();
    // Must follow the closing form tag and precede WriteText, as the step appends to the page
    // text.
    AppendLogPageSave(ecb, page, XmlObject(log), form.GetAttributeValue(xmldef::saveAs),
                      form.GetAttributeValue(saveConfigField), "hvllog.htm");
    return WriteText(ecb, writer, page);
}

int HvlLogClear(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // The translation lands inside a single-quoted JavaScript string, so quotes in it have to be
    // escaped first.
    std::string warning =
        JavaScriptStringText(Translate("Warning! This will clear the entire contents of the HVL. Are you sure?"));
    return WriteText(ecb, writer,
                     "<script language=Javascript>\nfunction doclear()\n{\n  if(window.confirm('" + warning +
                         "')){\n    document.clearform.submit();\n\t}\n}\n</script>\n</body>\n");
}

// The field name must match the one HvlEntryPost looks for, and the page around this tag has to
// define addNote.
int HvlLogEntry(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    std::string text = "<form name='maintenanceNoteForm' method=post>\n" + Translate("Add Maintenance Note") +
                       ":<br>\n  <input type=text name='maintenanceNote' size=80><br>\n" +
                       BuildButton(Translate("Post To HVL"), "addNote()", "") + "&nbsp;\n" +
                       BuildButton(Translate("Cancel"), "window.close()", "") + "\n</form>\n";
    return WriteText(ecb, writer, text);
}

std::vector<unsigned long> TickedHvlEntries(const XmlObject& form) {
    std::vector<unsigned long> entries;
    const std::size_t prefix = std::char_traits<char>::length(boxPrefix);
    for (const XmlAttribute* field = form.BeginAttributes(); field != form.EndAttributes(); ++field) {
        const std::string& name = field->GetName();
        // The length test turns away a bare "hvl" before the character after the prefix is looked
        // at. The cast is needed because isdigit is undefined for negative char values.
        if (compare_nocase(field->GetValue(), checkedValue) != 0 || name.size() <= prefix ||
            compare_nocase(name.substr(0, prefix), boxPrefix) != 0 ||
            !std::isdigit(static_cast<unsigned char>(name[prefix])))
            continue;
        unsigned long long number = 0;
        bool tooLarge = false;
        for (std::size_t at = prefix; at < name.size() && std::isdigit(static_cast<unsigned char>(name[at])); ++at) {
            number = number * 10 + static_cast<unsigned>(name[at] - '0');
            // Testing after each digit keeps the sum far below the 64-bit limit however long the
            // name is. 4294967295 is kept, 4294967296 is dropped.
            if (number > UINT32_MAX) {
                tooLarge = true;
                break;
            }
        }
        if (!tooLarge)
            entries.push_back(static_cast<unsigned long>(number));
    }
    return entries;
}

void ThrowHvlNotStored(const char* what) {
    // Read first, since Translate and the string building below may change errno. EIO stands in
    // when no cause was set.
    int cause = errno ? errno : EIO;
    throw JvrError(schedname::logWriteFailure,
                   Translate(what) + " " + qhxHvlLogFile + ": " + std::strerror(cause));
}

void MarkHvlEntriesRepaired(const std::vector<unsigned long>& entries) {
    // A failure with ENOENT is passed over and the loop goes on; any other failure ends it,
    // leaving later entries untouched.
    for (unsigned long entry : entries)
        if (qhxHvlChangeSeverity(entry, repairedSeverity) != 0 && errno != ENOENT)
            ThrowHvlNotStored("The entry was not marked repaired.");
}

void HvlLogRequest(const std::string& query) { MarkHvlEntriesRepaired(TickedHvlEntries(ParseFormData(query))); }

void HvlEntryPost(const std::string& text) {
    // Fields are appended one by one, so notes stored before a failing one stay in the log.
    ForEachFormField(text, [](const std::string& name, const std::string& value) {
        if (name == xmldef::maintenanceNote && qhxHvlAppend(value.c_str()) != 0)
            ThrowHvlNotStored("The note was not added to the management log.");
    });
}
