// The report ticket page and its save to the diskette.
#include "ui/vek/private/sentrid/pages/ReportTicket.h"

#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "webserver/http/HttpText.h"
#include "ui/vek/private/sentrid/saving/RemovableMedia.h"
#include "ui/vek/private/sentrid/pages/SurveyTables.h"
#include "webserver/core/TempFiles.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "ui/vek/XmlToJavaScript.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

// Builds the report ticket page and, on its POST, saves a filled-in copy to the diskette. A page
// request reads the server's identity, pairs management-log entries with error-log records, and
// keeps the resulting body in the shared buffer oss. The POST puts the posted customer values and
// the overview tables in front of that kept body, so the file repeats what the user last saw
// instead of reading the logs again. It then leaves an alert in oss, which the next page shows
// ahead of its new body. Page and POST therefore depend on the buffer's write position and on the
// order of Append, Terminate, Read and Rewind.
PendingPageText oss;

// Overwrites from the write position and grows the buffer only as far as needed. With "abcdef"
// held and the position at 0, appending "XY" leaves "XYcdef" and the position at 2. The position
// never passes the buffer's end, as only Append advances it and Rewind sets it to 0, so replace
// cannot throw for a bad start.
void PendingPageText::Append(const std::string& text) {
    if (position + text.size() > buffer.size())
        buffer.resize(position + text.size());
    buffer.replace(position, text.size(), text);
    position += text.size();
}

// The string is built by count because a "\0" literal would convert to an empty string and append
// nothing. The NUL hides what a longer, earlier page left behind it.
void PendingPageText::Terminate() { Append(std::string(1, '\0')); }

// Without a NUL, find gives npos and the whole buffer is returned. The write position plays no
// part, so reading still works after Rewind.
std::string PendingPageText::Read() const { return buffer.substr(0, buffer.find('\0')); }

namespace {

const char* const ticketFileName = "DiagTicket.html";
// Names of the engine's log replies.
const char* const testLogRecordTag = "TestLogRecord";
const char* const passedCountName = "passedCount";
// Read from an error-log record, whereas passedCountName is read from a test-log record; the two
// spellings differ in case and each must stay as it is.
const char* const failedCountName = "FailedCount";
// Opens a cell and a bold label; whoever uses it has to close both, as CustomerTable does.
const char* const cellGap = "<td>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<b>";

std::string Escaped(const std::string& text) { return HtmlEscape(text.c_str()); }

std::string T(const char* key) { return Translate(key); }

// The message is translated first and escaped afterwards, so a quote in the translation cannot end
// the script string. The opening tag is written as given.
std::string AlertScript(const char* opening, const std::string& indent, const char* message) {
    return std::string(opening) + "\n" + indent + "alert('" + JavaScriptStringText(Translate(message)) + "');\n" +
           "</script>\n";
}

struct ServerIdentity {
    std::string productName, serialNumber, romVersion, romDate;
};

// A structure that was not found gives an empty value, so ReadIdentity needs no checks of its own.
std::string PropertyOf(const XmlObject* structure, const char* name) {
    return structure ? structure->GetProperty(name) : "";
}

// The values are listed in the order of ServerIdentity's fields; reordering either one alone would
// put them under the wrong labels.
ServerIdentity ReadIdentity() {
    const XmlObject& id = DiagVekServer::IDObject.Get();
    const XmlObject* asset = id.FindFirstMatch("category/structure", "@name='assetControl'");
    const XmlObject* bios = id.FindFirstMatch("category/structure", "@name='biosInfo0000'");
    return {PropertyOf(asset, "productName"), PropertyOf(asset, "serialNumber"), PropertyOf(bios, "biosVersion"),
            PropertyOf(bios, "biosReleaseDate")};
}

// A field of a management-log entry: the child named so, or the child whose
// caption names it (names without case); empty when there is none.
std::string EntryField(const XmlObject& entry, const char* name) {
    for (const XmlObject* child = entry.BeginObjects(); child != entry.EndObjects(); ++child)
        if (child->CompareTag(name) == 0 || compare_nocase(child->GetAttributeValue(xmldef::caption), name) == 0)
            return child->GetContent();
    return "";
}

// Tells a field that is there but empty from one that is missing, which EntryField reports alike.
// Its matching rule must stay the same as EntryField's.
bool HasField(const XmlObject& entry, const char* name) {
    for (const XmlObject* child = entry.BeginObjects(); child != entry.EndObjects(); ++child)
        if (child->CompareTag(name) == 0 || compare_nocase(child->GetAttributeValue(xmldef::caption), name) == 0)
            return true;
    return false;
}

struct LogEntry {
    std::string entryClass, severity, lastUpdate, storedLastUpdate, initialUpdate, text;
};

LogEntry ReadEntry(const XmlObject& entry) {
    LogEntry fields;
    fields.entryClass = entry.GetAttributeValue(xmldef::class_x);
    fields.severity = EntryField(entry, "Severity");
    // Both forms of the time are kept: the error-log section prints the stored one, the plain
    // entry section the normalised one.
    fields.storedLastUpdate = EntryField(entry, xmldef::lastUpdate);
    fields.lastUpdate = NormalisedUpdateTime(fields.storedLastUpdate);
    fields.initialUpdate = NormalisedUpdateTime(EntryField(entry, xmldef::initialUpdate));
    // A "Text" field wins even when it is empty; "Message" is read only when there is no "Text" at
    // all.
    fields.text = HasField(entry, "Text") ? EntryField(entry, "Text") : EntryField(entry, "Message");
    return fields;
}

std::vector<XmlObject> ManagementLogEntries() {
    std::vector<XmlObject> entries;
    XmlObject log(qhxHvlGetLog());
    for (const XmlObject* child = log.BeginObjects(); child != log.EndObjects(); ++child)
        if (child->CompareTag(xmldef::hvlEntry) == 0)
            entries.push_back(*child);
    return entries;
}

// The command's answer arrives in the shared XmlCommandResult, which the next command replaces.
// GetTestPassedCount runs such a command while the sections are being written, so the records are
// handed out as copies.
std::vector<XmlObject> ErrorLogRecords() {
    ExecuteDiagCommand("<diagErrorLog/>");
    XmlObject log(DiagVekServer::XmlCommandResult);
    std::vector<XmlObject> records;
    for (const XmlObject* record : log.FindMatchingObjects(xmldef::ErrorLogRecord, ""))
        records.push_back(*record);
    return records;
}

// Looks for the text inside the slots, not the other way round: a shown "Disk Read failed twice"
// also covers a later "Disk Read failed". An empty text is found in every slot, so LogSections
// drops empty entries beforehand.
bool AnySlotContains(const std::vector<std::string>& slots, size_t count, const std::string& text) {
    for (size_t i = 0; i < count && i < slots.size(); ++i)
        if (slots[i].find(text) != std::string::npos)
            return true;
    return false;
}

// Only the value is escaped; the label goes out as markup, so it must not come from log data.
std::string Row(const std::string& label, const std::string& value) {
    return "<tr><td><B>" + label + ":</B></td><td>" + Escaped(value) + "</td></tr>\n";
}

// Takes null and returns null, so lookups can be chained: a record without a test result simply
// has no error either.
const XmlObject* FirstChild(const XmlObject* element, const char* tag) {
    if (!element)
        return nullptr;
    for (const XmlObject* child = element->BeginObjects(); child != element->EndObjects(); ++child)
        if (child->CompareTag(tag) == 0)
            return child;
    return nullptr;
}

void ErrorLogSection(std::ostringstream& out, const XmlObject& record, const LogEntry& entry) {
    const XmlObject* result = FirstChild(&record, xmldef::testResult);
    const XmlObject* error = FirstChild(result, xmldef::error);
    auto attribute = [](const XmlObject* element, const char* name) {
        return element ? element->GetAttributeValue(name) : std::string();
    };
    // A missing count reads as 0 through the default, and strtol also gives 0 for text that is not
    // a number.
    long failed = std::strtol(record.GetAttributeValue(failedCountName, "0").c_str(), nullptr, 10);
    std::string caption = attribute(result, xmldef::TestCaption);
    // Asks the engine for the test log again for each section written, and so replaces
    // XmlCommandResult.
    long passed = std::strtol(GetTestPassedCount(caption).c_str(), nullptr, 10);
    out << "<table width=100%>\n"
        << "<tr><td colspan=2 bgcolor='#006699' colspan=2><font color=white><b>" << T("Error Log")
        << "</b></font></td></tr>\n"
        << "</table>\n"
        << "<table>\n"
        << "<tr><td><b>" << T("Failed") << ":</b></td><td>" << Escaped(caption) << "</td></tr>\n"
        << "<tr><td><b>" << T("Failed") << " " << T("Count") << ":</b></td><td>" << failed << "</td></tr>\n"
        << "<tr><td><b>" << T("Tested") << " " << T("Count") << ":</b></td><td>" << passed + failed << "</td></tr>\n"
        << Row(T("Test Time"), attribute(result, xmldef::testTime));
    // The description, repair and code rows appear only when the result holds an error; the repair
    // row also needs a repair action inside it.
    if (error) {
        out << Row(T("Description"), error->GetAttributeValue(xmldef::caption));
        if (const XmlObject* repair = FirstChild(error, xmldef::repairAction))
            out << Row(T("Recommended Repair"), repair->GetContent());
        out << Row(T("Error Code"), error->GetAttributeValue(xmldef::errorCode));
    }
    out << "<tr><td><B>" << T("HVL") << " " << T("Text") << ":</td><td>" << Escaped(entry.text) << "</td></tr>\n"
        << Row(T("Initial Update"), entry.initialUpdate) << Row(T("Last Update"), entry.storedLastUpdate);
}

// Form A: labels bold; form B: the values bold as well.
void EntrySection(std::ostringstream& out, const LogEntry& entry, bool valuesBold) {
    out << "<table width=100%>\n"
        << "<tr><td colspan=2 bgcolor='#006699' colspan=2><font color=white><b>" << T("HVL") << " " << T("Entry")
        << "</b></font></td></tr>\n"
        << "</table><table>\n";
    // The pointers refer to the caller's entry and are used only within this call. The names
    // double as translation keys.
    const std::pair<const char*, const std::string*> rows[] = {{"Severity", &entry.severity},
                                                               {"Class", &entry.entryClass},
                                                               {"Initial Update", &entry.initialUpdate},
                                                               {"Last Update", &entry.lastUpdate},
                                                               {"Description", &entry.text}};
    for (const auto& row : rows) {
        if (valuesBold)
            out << "<tr><td><B>" << T(row.first) << ":</td><td>" << Escaped(*row.second) << "</B></td></tr>\n";
        else
            out << Row(T(row.first), *row.second);
    }
}

// Shows each management-log entry either with the error-log record it speaks of or as a plain
// entry. An entry belongs to a record when its text holds the record's device and test joined by
// one space: device "hda" and test "Read Test" match "hda Read Test failed".
void LogSections(std::ostringstream& out) {
    std::vector<XmlObject> records = ErrorLogRecords();
    std::vector<XmlObject> entries = ManagementLogEntries();
    // One slot per entry, filled at the entry's own index once it is shown. Searches cover i + 1
    // slots, so that the current entry's slot counts too and a further record does not show it
    // again.
    std::vector<std::string> shownErrorTexts(entries.size());
    std::vector<std::string> shownEntryTexts(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        LogEntry entry = ReadEntry(entries[i]);
        if (entry.text.empty())
            continue;
        // With no error records there is nothing to pair, and the inner loop would never run, so
        // the entries are written here with bold values.
        if (records.empty()) {
            if (!AnySlotContains(shownEntryTexts, i + 1, entry.text)) {
                EntrySection(out, entry, true);
                shownEntryTexts[i] = entry.text;
            }
            continue;
        }
        for (const XmlObject& record : records) {
            if (AnySlotContains(shownErrorTexts, i + 1, entry.text))
                continue;
            const XmlObject* result = FirstChild(&record, xmldef::testResult);
            std::string device = result ? result->GetAttributeValue(xmldef::device) : "";
            std::string test = result ? result->GetAttributeValue(xmldef::test) : "";
            if (result && entry.text.find(device + " " + test) != std::string::npos) {
                // A failure of this device and test has already been shown from an earlier entry.
                // The break leaves this entry altogether, so the remaining records are not tried
                // for it.
                if (AnyEntryContainsBoth(shownErrorTexts, i + 1, device, test))
                    break;
                ErrorLogSection(out, record, entry);
                shownErrorTexts[i] = entry.text;
            } else if (!AnySlotContains(shownEntryTexts, i + 1, entry.text)) {
                EntrySection(out, entry, false);
                shownEntryTexts[i] = entry.text;
            }
        }
    }
}

// The customer table opening shared by the page (input fields) and the
// file (the posted values).
std::string CustomerTable(const std::string cells[5], const std::string& rightCell) {
    std::ostringstream out;
    out << "<!.DisableRightClick>\n"
        << "<form name='reportTicketForm' method='post'>\n"
        << "<table width=100%><tr><td>\n"
        << "<table><tr><td><b>" << T("Customer") << ":</b></td><td>" << cells[0] << "</td>" << cellGap << T("Email")
        << ":</b></td><td>" << cells[1] << "</td></tr>\n"
        << "<tr><td><b>" << T("Address") << ":</b></td><td>" << cells[2] << "</td>" << cellGap << T("Phone")
        << ":</b></td><td>" << cells[3] << "</td></tr>\n"
        << "<tr><td></td><td>" << cells[4] << "</td></tr></table>\n"
        << "</td><td align='right'>" << rightCell << "</td></tr></table>\n"
        << "<br>\n";
    return out.str();
}

// The name is written without quotes, so it must not contain a space. It is also the key under
// which ReportTicketPost reads the value.
std::string Input(const char* name) { return std::string("<input type=text name=") + name + " size=25 maxlength=40>"; }

// Written only into the saved file; the page itself does not show these tables.
std::string Overview() {
    std::ostringstream out;
    out << "<table width=100%>\n";
    for (const XmlObject* category :
         DiagVekServer::IDObject.Get().FindMatchingObjects(xmldef::category,
                                                           std::string("@name='") + xmldef::overview + "'"))
        for (const XmlObject* child = category->BeginObjects(); child != category->EndObjects(); ++child)
            WritePropertyTable(out, child, 2, "");
    out << "</table>\n";
    return out.str();
}

}  // namespace

// Takes the first record whose caption is equal to the letter; later records with the same caption
// are not added up.
std::string GetTestPassedCount(const std::string& testCaption) {
    ExecuteDiagCommand("<diagTestLog/>");
    XmlObject log(DiagVekServer::XmlCommandResult);
    for (const XmlObject* record : log.FindMatchingObjects(testLogRecordTag, ""))
        if (record->GetAttributeValue(xmldef::TestCaption) == testCaption) {
            std::string passed = record->GetAttributeValue(passedCountName);
            return passed.empty() ? "0" : passed;
        }
    return "0";
}

// The two texts may stand apart and in either order, but must be in the same slot. An empty text
// counts as contained in any slot, even one not yet filled.
bool AnyEntryContainsBoth(const std::vector<std::string>& texts, size_t count, const std::string& first,
                          const std::string& second) {
    for (size_t i = 0; i < count && i < texts.size(); ++i)
        if (texts[i].find(first) != std::string::npos && texts[i].find(second) != std::string::npos)
            return true;
    return false;
}

std::string NormalisedUpdateTime(const std::string& time) {
    std::string::size_type colon = time.find(':');
    // The distance from the first colon to the end counts the colon itself, so 2 means one
    // character follows. "10:5" gives 4 - 2 = 2 and is padded; "10:05" gives 3 and "1:2:3" gives
    // 4, and both stay as they are.
    if (colon == std::string::npos || time.size() - colon != 2)
        return time;
    return time.substr(0, colon + 1) + "0" + time.substr(colon + 1);
}

int ReportTicket(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    ParseFormData(RequestFormText(ecb));
    ServerIdentity identity = ReadIdentity();

    const std::string inputs[5] = {Input("customerName"), Input("email"), Input("streetName"), Input("phone"),
                                   Input("cityZip")};
    // This part goes straight to the writer and not into oss: the saved file gets its own customer
    // table, with the posted values in place of the input fields.
    std::string first =
        "<HTML><HEAD><meta http-equiv='content-type' content='text/html; charset=<!.GetCharSet>'>\n"
        "</meta><TITLE><!.ProductName></TITLE><link rel='stylesheet' type='text/css' "
        "href='/diagnostics/stylesheets/main.css'><!.SaveRemotely></HEAD><BODY>\n" +
        CustomerTable(inputs, "<img src='ov_emblem.gif' title='Ov Logo'>");

    std::ostringstream body;
    // The script further down fills this hidden field with the time shown on the page, so the POST
    // can print the same time in the ticket.
    body << "<input type=hidden name=Time id='Time' value=''>\n"
         << "<table width=100%><tr><td>\n"
         << "<table><tr><td><B>" << T("Server") << ":</B></td><td>" << Escaped(identity.productName) << "</td></tr>\n"
         << "<tr><td><B>" << T("Serial Number") << ":</B></td><td>" << Escaped(identity.serialNumber) << "</td></tr>\n"
         << "<tr><td><B>BIOS:</B></td><td>" << Escaped(identity.romVersion) << " " << Escaped(identity.romDate)
         << "</td></tr></table>\n"
         << "<td align='right'>\n"
         << "<SCRIPT LANGUAGE='JavaScript'>\n"
         << "var timeDateString = '<!.DateAndTime>';\n"
         << "window.document.writeln(timeDateString);\n"
         << "window.document.getElementById('Time').value = timeDateString;\n"
         << "</SCRIPT>\n"
         << "</td></tr></table><hr>\n";
    LogSections(body);
    body << "</table>\n"
         << "</form>\n";
    // Lands behind an alert that a POST left since the last page, or at the start of the buffer
    // when there is none.
    oss.Append(body.str());

    std::string script =
        "<SCRIPT Language='JavaScript'>\n"
        "function saveConfig()\n"
        "{\n"
        "  if(window.confirm('" +
        JavaScriptStringText(T("Saving this file will overwrite the existing file if it already "
                               "exists.")) +
        "')){\n"
        "    document.reportTicketForm.submit();\n"
        "  }\n"
        "}\n"
        "</SCRIPT>\n";

    // Texts are passed as arguments to "%s", never as the format, so a percent sign in a log text
    // is printed as it is.
    writer(ecb, "%s", first.c_str());
    // The order matters: Terminate must come before Read, or the tail of a longer earlier page
    // would show, and Rewind last, so that the next alert or body starts at the front while the
    // text stays readable for the POST.
    oss.Terminate();
    std::string shown = oss.Read();
    writer(ecb, "%s", shown.c_str());
    oss.Rewind();
    writer(ecb, "%s", script.c_str());
    return 1;
}

bool ReportTicketPost(const std::string& form) {
    XmlObject fields = ParseFormData(form);
    // Escaped: the ticket is a page that a browser opens, and a posted value
    // must not put markup or script into it.
    auto field = [&fields](const char* name) { return Escaped(fields.GetAttributeValue(name)); };
    // Drops a mount that may still be there, so that the diskette now in the drive is mounted
    // afresh.
    UMountFloppy();
    if (MountFloppy() != 0) {
        oss.Append(AlertScript("<script language=javascript>", "",
                               "Please insert formatted diskette and click the Save button again"));
        return false;
    }
    // The same order as the input fields in ReportTicket, as CustomerTable places cells by index.
    const std::string values[5] = {field("customerName"), field("email"), field("streetName"), field("phone"),
                                   field("cityZip")};
    // The kept body has to be read before an outcome alert is appended, because the alert is
    // written over its beginning.
    std::string ticket = CustomerTable(values, field("Time")) + Overview() + oss.Read();
    std::string path = RemovableMediaFilePath(GetPathToFloppy() + ticketFileName);
    bool written = ReplaceFileContents(path.c_str(), ticket.data(), ticket.size(), 0644);
    // Taken at once, since unmounting and building the message can change errno before strerror
    // reads it.
    int cause = errno;
    // Unmounted before the result is looked at, so success and failure both release the diskette.
    UMountFloppy();
    // Said on the page, with the file and its cause: a line on the standard
    // error reaches no user, who would take the silence for a ticket saved.
    if (!written) {
        // The path and cause are added after translation, which needs the fixed message as its
        // key, but before escaping, so the line break and the file name become part of the script
        // string.
        oss.Append("<script language=Javascript>\n  alert('" +
                   JavaScriptStringText(Translate("Error writing.  Please check for sufficient disk space, write "
                                                  "protected diskette, or invalid filename.") +
                                        "\n" + path + ": " + std::strerror(cause)) +
                   "');\n</script>\n");
        return false;
    }
    oss.Append(AlertScript("<script language=Javascript>", "  ", "File write complete"));
    return true;
}
