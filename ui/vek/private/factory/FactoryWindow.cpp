// The factory verdict window's tag FactoryWindow: a green PASSED or red
// FAILED screen, or one cell per slot of the tested enclosure, filled from
// the engine's test and error logs. Texts from the logs and the job status
// are written as text, never as markup.
#include "ui/vek/private/factory/FactoryPages.h"

#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/private/sentrid/extension/PageText.h"
#include "xml/xmldef.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

// Also the number of columns the slot screen is laid out for: its cells are 14% wide and its
// heading spans 7.
const int defaultSlots = 7;

enum class SlotState { empty, passed, failed };

// The three texts are filled by AddErrors alone, so they stay empty unless the slot has failed.
// Several errors are joined without a separator.
struct Slot {
    SlotState state = SlotState::empty;
    std::string testCaptions;
    std::string errorCaptions;
    std::string errorCodes;
};

// Only the presence of the element counts; its attributes are not looked at.
bool Has(const XmlObject& configuration, const char* name) { return FactorySetting(configuration, name) != nullptr; }

int SlotCount(const XmlObject& configuration) {
    const XmlObject* slots = FactorySetting(configuration, xmldef::ErrorScreenSlots);
    if (!slots)
        return defaultSlots;
    // strtol gives 0 for an empty or non-numeric attribute, which the range check turns into the
    // default: "12" gives 12 slots, "abc" and "300" both give 7. The check is made on the long,
    // before the cast to int.
    long count = std::strtol(slots->GetAttributeValue(xmldef::slots).c_str(), nullptr, 10);
    // A slot count past any enclosure is taken as a mistake, like 0.
    return count > 0 && count <= 256 ? static_cast<int>(count) : defaultSlots;
}

// The slot of a test log record, counted from 0: its Slot attribute, else
// the number after "Slot " in its caption (counted from 1 there); -1 when
// neither names one.
long RecordSlot(const XmlObject& record, const std::string& caption) {
    // The attribute wins over the caption and is used as it stands: Slot="3" is index 3, while a
    // caption with "Slot 3" is index 2.
    std::string slot = record.GetAttributeValue(xmldef::Slot);
    if (!slot.empty())
        return std::strtol(slot.c_str(), nullptr, 10);
    std::string::size_type at = caption.find("Slot ");
    if (at == std::string::npos)
        return -1;
    at += 5;
    std::string::size_type end = at;
    // At most nine digits are taken, so the number fits a long whatever the caption holds. The
    // cast is needed because isdigit is undefined for negative char values.
    while (end < caption.size() && end - at < 9 && std::isdigit(static_cast<unsigned char>(caption[end])))
        ++end;
    if (end == at)
        return -1;
    // "Slot 0" gives -1, the same as no slot, and the caller skips the record.
    return std::strtol(caption.substr(at, end - at).c_str(), nullptr, 10) - 1;
}

// Appends the error log's entries of the record's test on its device.
void AddErrors(Slot& slot, const XmlObject& errorLog, const XmlObject& record) {
    std::string test = record.GetAttributeValue(xmldef::test);
    std::string device = record.GetAttributeValue(xmldef::device);
    for (const XmlObject* logRecord : errorLog.FindObjects(xmldef::ErrorLogRecord))
        for (const XmlObject* result : logRecord->FindObjects(xmldef::testResult)) {
            // Both names must match, because the same test may have run on several devices.
            if (result->GetAttributeValue(xmldef::test) != test || result->GetAttributeValue(xmldef::device) != device)
                continue;
            // Added for each matching result, even one without an error element; the caption and
            // code below come from a result's first error only.
            slot.testCaptions += result->GetAttributeValue(xmldef::TestCaption);
            std::vector<XmlObject*> errors = result->FindObjects(xmldef::error);
            if (!errors.empty()) {
                slot.errorCaptions += errors.front()->GetAttributeValue(xmldef::caption);
                slot.errorCodes += errors.front()->GetAttributeValue(xmldef::errorCode);
            }
        }
}

// Returns exactly count slots; those no record refers to stay empty. Records without a caption or
// with a slot outside 0 to count - 1 are passed over.
std::vector<Slot> FillSlots(int count, const XmlObject& testLog, const XmlObject& errorLog) {
    std::vector<Slot> slots(static_cast<std::size_t>(count));
    for (const XmlObject* record : testLog.FindObjects(xmldef::TestLogRecord)) {
        std::string caption = record->GetAttributeValue(xmldef::TestCaption);
        if (caption.empty())
            continue;
        long n = RecordSlot(*record, caption);
        // Must come before the cast below, where a negative number would turn into a huge index.
        if (n < 0 || n >= count)
            continue;
        Slot& slot = slots[static_cast<std::size_t>(n)];
        // Failure takes precedence in any order of records: a failed record overrides an earlier
        // pass, and a later pass cannot clear it. Whether the attribute is present decides; its
        // number is not read.
        if (!record->GetAttributeValue(xmldef::FailedCount).empty()) {
            slot.state = SlotState::failed;
            AddErrors(slot, errorLog, *record);
        } else if (!record->GetAttributeValue(xmldef::PassedCount).empty() && slot.state != SlotState::failed) {
            slot.state = SlotState::passed;
        }
    }
    return slots;
}

// Leaves the last cell, row and table open for the button and end tags that FactoryVerdictPage
// adds.
void PassFailScreen(std::ostream& out, bool failed, const std::string& passMessage) {
    out << "<body bgcolor=" << (failed ? "red" : "green") << ">\n"
        << "<table width=100% height=100%>\n"
        << "<tr><td><center><b><font size=8>" << (failed ? "FAILED" : "PASSED") << "</font></b></center></td></tr>\n";
    if (!passMessage.empty())
        out << "<tr><td><center><font size=6>" << HtmlText(passMessage) << "</font></center></td></tr>\n";
    out << "<tr><td align=center height=10%>";
}

// Ends with an open cell as PassFailScreen does, so the same closing text fits both screens. Slots
// are shown counted from 1, though their index starts at 0.
void SlotScreen(std::ostream& out, const std::vector<Slot>& slots) {
    out << "<body><table border=3 cellspacing=10 width=100% height=100%><tr>\n"
        << "<td colspan=7 align=center height=5%><h1>Final test status</h1></td></tr><tr>\n";
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const Slot& slot = slots[i];
        out << "<td width=14% align=center";
        switch (slot.state) {
        case SlotState::failed: out << " bgcolor=red><h2>"; break;
        case SlotState::passed: out << " bgcolor=lime><h2>"; break;
        case SlotState::empty: out << "><h2>"; break;
        }
        out << "slot " << i + 1 << "<br>"
            << (slot.state == SlotState::failed   ? "FAILED"
                : slot.state == SlotState::passed ? "PASSED"
                                                  : "EMPTY")
            << "<br></h2>";
        if (slot.state == SlotState::failed)
            out << HtmlText(slot.testCaptions) << "<br>" << HtmlText(slot.errorCaptions) << "<br>"
                << HtmlText(slot.errorCodes) << "<br>";
        out << "</td>\n";
    }
    out << "</tr>\n<tr><td colspan=7 align=center height=10%>";
}

}  // namespace

// With setupAudit configured, the pass/fail screen is used even if ErrorScreenSlots is present
// too. The slot screen shows neither the overall verdict nor the pass message.
std::string FactoryVerdictPage(const XmlObject& configuration, const XmlObject& testLog, const XmlObject& errorLog,
                               const std::string& passMessage) {
    std::ostringstream out;
    // Any child of the error log means FAILED; the test log has no say in this verdict.
    bool failed = errorLog.GetNumberOfObjects() > 0;
    if (Has(configuration, xmldef::setupAudit)) {
        out << "<html><head></head>\n";
        PassFailScreen(out, failed, passMessage);
    } else if (Has(configuration, xmldef::ErrorScreenSlots)) {
        SlotScreen(out, FillSlots(SlotCount(configuration), testLog, errorLog));
    } else {
        PassFailScreen(out, failed, passMessage);
    }
    out << BuildButton("return to diagnostics", "window.close()", "") << "</td></tr></table></body>\n";
    return out.str();
}

int FactoryWindow(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    ParseFormData(RequestFormText(ecb));
    ExecuteDiagCommand("<diagTestLog/>");
    // Each reply is parsed before the next command is sent, because all three commands leave their
    // answer in the same static XmlCommandResult.
    XmlObject testLog(DiagVekServer::XmlCommandResult);
    ExecuteDiagCommand("<diagErrorLog/>");
    XmlObject errorLog(DiagVekServer::XmlCommandResult);
    ExecuteDiagCommand("<diagJobStatus/>");
    std::string passMessage = XmlObject(DiagVekServer::XmlCommandResult).GetAttributeValue(xmldef::PassMsg);
    return WriteTagText(ecb, writer,
                        FactoryVerdictPage(DiagVekServer::diagConfigObject, testLog, errorLog, passMessage));
}
