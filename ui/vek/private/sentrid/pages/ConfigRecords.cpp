// The configuration-record pages: the current configuration, the base
// configuration and dated snapshots in the working directory, the header
// with its pickers, the view-mode form and the side-by-side compare view.
#include "ui/vek/private/sentrid/pages/ConfigRecords.h"

#include "ai/SchedulerNames.h"
#include "platform/jvrcommon/documents/CompareObjects.h"
#include "xml/DebugOutput.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "webserver/http/HttpText.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "ui/vek/private/sentrid/pages/SurveyTables.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

ConfigRecordState configRecordState;

namespace {

const char* const snapshotSuffix = ".config.xml";
const char* const baseStem = "base";
const std::string::size_type markedPositions[] = {10, 13, 16};

std::string LeftLabel() { return Translate("Original Configuration"); }
std::string RightLabel() { return Translate("Current Configuration"); }

// An empty choice is the starting one: the pane's label in the language in use.
const std::string& Choice(std::string& choice, const std::string& label) {
    if (choice.empty())
        choice = label;
    return choice;
}

bool StartsWithDigit(const std::string& text) {
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
}

std::string WithMarks(std::string text, const char marks[3]) {
    if (!StartsWithDigit(text))
        return text;
    for (int i = 0; i < 3; ++i)
        if (markedPositions[i] < text.size())
            text[markedPositions[i]] = marks[i];
    return text;
}

std::string SnapshotPath(const std::string& stem) { return stem + snapshotSuffix; }

// Saves a configuration under its file name; one that cannot be stored (a
// full disk) raises the write failure with the file and its cause. The file
// is replaced whole, so a failed save leaves no part of it.
void SaveConfiguration(XmlObject& configuration, const std::string& path) {
    if (!configuration.SaveToFile(path))
        throw JvrError(schedname::logWriteFailure, path + ": " + std::strerror(errno));
}

// The engine's errors (a survey file it could not write) travel in its
// identification result; they are no hardware, so no record keeps them.
void DropEngineErrors(XmlObject& configuration) { configuration.RemoveObjects(xmldef::error); }

// Loads a snapshot; false when it cannot be opened or is empty. Text that
// does not parse raises the parser's error. An engine error that a record
// of an earlier version kept is read around.
bool LoadSnapshot(XmlObject& tree, const std::string& stem) {
    XmlObject loaded;
    if (!loaded.LoadFromFile(SnapshotPath(stem), false, false, -1) || loaded.GetTag().empty())
        return false;
    DropEngineErrors(loaded);
    tree = loaded;
    return true;
}

// The base configuration: loaded when present and readable; else (missing,
// or moved aside when it does not load) the current configuration, saved.
// A base that cannot be stored is told and not held: the next view saves it.
void KeepBaseConfiguration(bool basePresent) {
    ConfigRecordState& state = configRecordState;
    std::string path = SnapshotPath(baseStem);
    if (basePresent) {
        bool loaded = false;
        try {
            loaded = LoadSnapshot(state.baseConfigObject, baseStem);
        } catch (const std::exception&) {
            loaded = false;
        }
        if (loaded)
            return;
        std::string aside = path + ".bad";
        std::remove(aside.c_str());
        if (std::rename(path.c_str(), aside.c_str()) != 0)
            dbgprintf("config records: cannot move the unreadable base configuration aside\n");
    }
    SaveConfiguration(state.currentConfigObject, path);
    state.baseConfigObject = state.currentConfigObject;
}

// Loads one pane's snapshot. One that does not parse puts the pane back
// on its label and reports the snapshot by name.
void LoadPane(XmlObject& tree, std::string& choice, const std::string& label, const XmlObject& fixed) {
    if (choice == label) {
        tree = fixed;
        return;
    }
    try {
        LoadSnapshot(tree, choice);
    } catch (const std::exception&) {
        std::string name = SnapshotPath(choice);
        choice = label;
        tree = fixed;
        throw JvrError("Unable to read configuration file", name);
    }
}

// CompareObjects marks the newer tree only; the left pane filters on its
// own marks, so the aligned left tree takes the same marks.
void MirrorMarks(XmlObject& left, const XmlObject& right) {
    const XmlAttribute* mark = right.FindAttribute(xmldef::compareResult);
    if (mark)
        left.SetAttribute(xmldef::compareResult, right.GetAttributeValue(xmldef::compareResult));
    else
        left.DeleteAttribute(xmldef::compareResult);
    unsigned pairs = std::min(left.GetNumberOfObjects(), right.GetNumberOfObjects());
    for (unsigned i = 0; i < pairs; ++i)
        MirrorMarks(*left.GetObjectAt(i), *right.GetObjectAt(i));
}

void WriteOptions(std::ostringstream& out, const std::string& label, const std::string& choice,
                  const std::vector<std::string>& stems) {
    out << "        <option" << (choice == label ? " selected" : "") << ">" << HtmlEscape(label.c_str())
        << "</option>\n";
    for (const std::string& stem : stems)
        out << "        <option" << (stem == choice ? " selected" : "") << ">"
            << HtmlEscape(SnapshotDisplayName(stem).c_str()) << "</option>\n";
}

void WritePicker(std::ostringstream& out, const char* prompt, const char* field, const std::string& label,
                 const std::string& choice, const std::vector<std::string>& stems) {
    out << "    <td width=50%>" << Translate(prompt) << "<br>\n"
        << "      <select name='" << field << "' onChange='document.configRecordForm.submit()'>\n";
    WriteOptions(out, label, choice, stems);
    out << "      </select>\n"
        << "    </td>\n";
}

void WritePane(std::ostringstream& out, const XmlObject& tree, const std::string& filter) {
    out << "    <table width=100%>\n";
    for (const XmlObject* child = tree.BeginObjects(); child != tree.EndObjects(); ++child)
        WritePropertyTable(out, child, 1, filter);
    out << "      <tr><td></td><td width=50%>&nbsp;</td></tr>\n"
        << "    </table>\n";
}

// A posted picker value as a choice: the label as it stands, or the stem
// of a listed snapshot; empty when it is neither.
std::string AcceptedChoice(const std::string& value, const std::string& label, const std::vector<std::string>& stems) {
    if (value == label)
        return value;
    std::string stem = SnapshotStem(value);
    for (const std::string& listed : stems)
        if (listed == stem)
            return stem;
    return "";
}

}  // namespace

XmlObject CurrentConfiguration(const XmlObject& identification) {
    XmlObject configuration = identification;
    DropEngineErrors(configuration);
    if (configuration.GetNumberOfObjects() > 0)
        configuration.DeleteObject(configuration.GetObjectAt(0));
    for (XmlObject* device : configuration.FindMatchingObjects("category/device", ""))
        device->RemoveObjects(xmldef::test);
    return configuration;
}

std::string SnapshotFileName(const std::tm& local) {
    char name[64];
    if (std::strftime(name, sizeof name, "%m-%d-%Y-%H-%M-%S.config.xml", &local) == 0)
        return "";
    return name;
}

std::string SnapshotDisplayName(const std::string& stem) { return WithMarks(stem, " ::"); }

std::string SnapshotStem(const std::string& displayName) { return WithMarks(displayName, "---"); }

std::vector<std::string> ListSnapshotStems(bool* basePresent) {
    std::vector<std::string> stems;
    if (basePresent)
        *basePresent = false;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("."), closedir);
    if (!dir)
        return stems;
    const std::string suffix = snapshotSuffix;
    while (const dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        std::string::size_type at = name.find(suffix);
        if (at == std::string::npos || at + suffix.size() != name.size())
            continue;
        std::string stem = name.substr(0, at);
        if (stem == baseStem) {
            if (basePresent)
                *basePresent = true;
        } else {
            stems.push_back(stem);
        }
    }
    return stems;
}

void SaveConfigSnapshot() {
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    SaveConfiguration(configRecordState.currentConfigObject, SnapshotFileName(local));
}

int ConfigRecordHeader(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    ConfigRecordState& state = configRecordState;
    state.currentConfigObject = CurrentConfiguration(DiagVekServer::IDObject.Get());
    if (ParseFormData(RequestFormText(ecb)).GetAttributeValue("saveConfig") == "1")
        SaveConfigSnapshot();

    bool basePresent = false;
    std::vector<std::string> stems = ListSnapshotStems(&basePresent);
    KeepBaseConfiguration(basePresent);

    std::string leftLabel = LeftLabel();
    std::string rightLabel = RightLabel();
    const std::string& left = Choice(state.leftConfigChoice, leftLabel);
    const std::string& right = Choice(state.rightConfigChoice, rightLabel);
    LoadPane(state.leftConfigObject, state.leftConfigChoice, leftLabel, state.baseConfigObject);
    LoadPane(state.rightConfigObject, state.rightConfigChoice, rightLabel, state.currentConfigObject);
    ClearCompareResults(state.leftConfigObject);
    ClearCompareResults(state.rightConfigObject);
    CompareObjects(state.leftConfigObject, state.rightConfigObject);
    MirrorMarks(state.leftConfigObject, state.rightConfigObject);

    std::ostringstream out;
    out << "<SCRIPT Language='JavaScript'>\n"
        << "function saveConfig()\n"
        << "{\n"
        << "  location = \"configrecordheader.htm?saveConfig=1\";\n"
        << "}\n"
        << "</SCRIPT>\n"
        << "<form name='configRecordForm' method=post>\n"
        << "<table width=100% cellspacing=10>\n"
        << "  <tr><td class='head'>" << Translate("Configuration Record") << "</td></tr>\n"
        << "  <tr><td>" << BuildButton(Translate("Save Current Configuration"), "saveConfig()", "") << "</td></tr>\n"
        << "  <tr>\n";
    WritePicker(out, "Select configuration file for left window:", "leftConfigFile", leftLabel, left, stems);
    WritePicker(out, "Select configuration file for right window:", "rightConfigFile", rightLabel, right, stems);
    out << "  </tr>\n"
        << "</table>\n"
        << "</form>\n";
    writer(ecb, "%s", out.str().c_str());
    return 1;
}

int ConfigRecordMenu(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    const std::string& mode = configRecordState.compareViewMode;
    std::ostringstream out;
    out << "<form name='configRecordMenuForm' method=post>\n"
        << "  <fieldset style='padding-right:1px; padding-left: 1px; padding-bottom: 1px; padding-top: 1px; "
           "border-bottom-color:white; border-top-color:white; border-left-color:white; "
           "border-right-color:white'>\n"
        << "    <legend>" << Translate("View Mode") << "</b></legend>\n"
        << "    <table>\n";
    const char* const modes[][2] = {{"changes", "Changes"}, {"all", "All"}};
    for (const auto& row : modes)
        out << "      <tr><td><input type=radio name='compareView' value='" << row[0]
            << "' onChange='configRecordMenuForm.submit()'" << (mode == row[0] ? " checked" : "") << ">"
            << Translate(row[1]) << "</td></tr>\n";
    out << "    </table>\n"
        << "  </fieldset>\n"
        << "</form>\n";
    writer(ecb, "%s", out.str().c_str());
    return 1;
}

int ConfigRecord(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    const ConfigRecordState& state = configRecordState;
    std::string filter;
    if (state.compareViewMode == "changes")
        filter = std::string("@!") + xmldef::compareResult + "='" + xmldef::same + "'";
    std::ostringstream out;
    out << "<table width=100% cellspacing=10><tr valign=top>\n"
        << "  <td valign=top width=50% style='border:thin inset;'>\n";
    WritePane(out, state.leftConfigObject, filter);
    out << "  </td><td valign=top width=50% style='border:thin inset;'>\n";
    WritePane(out, state.rightConfigObject, filter);
    out << "  </td>\n"
        << "</tr></table>\n";
    writer(ecb, "%s", out.str().c_str());
    return 1;
}

void ConfigRecordHeaderPost(const std::string& form) {
    ConfigRecordState& state = configRecordState;
    XmlObject fields = ParseFormData(form);
    std::vector<std::string> stems = ListSnapshotStems(nullptr);
    std::string left = fields.GetAttributeValue("leftConfigFile");
    std::string right = fields.GetAttributeValue("rightConfigFile");
    std::string newLeft = left.empty() ? state.leftConfigChoice : AcceptedChoice(left, LeftLabel(), stems);
    std::string newRight = right.empty() ? state.rightConfigChoice : AcceptedChoice(right, RightLabel(), stems);
    if (!left.empty() && newLeft.empty())
        throw JvrError("Unknown configuration file", left);
    if (!right.empty() && newRight.empty())
        throw JvrError("Unknown configuration file", right);
    if (!left.empty()) {
        state.leftConfigChoice = newLeft;
        dbgprintf("leftConfigFile=\"%s\"\n", newLeft.c_str());
    }
    if (!right.empty()) {
        state.rightConfigChoice = newRight;
        dbgprintf("rightConfigFile=\"%s\"\n", newRight.c_str());
    }
}

void ConfigRecordMenuPost(const std::string& form) {
    configRecordState.compareViewMode = ParseFormData(form).GetAttributeValue("compareView");
}
