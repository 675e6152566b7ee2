// Saved surveys: the survey page's POST handler (compare choices, deleting
// saved surveys, joining them into a surveyLog file) and the compare and
// manage views of the page body.
//
// A saved survey is known to the page through the engine's list: only the
// files of that list are deleted or read; a choice that names any other
// file does nothing and the page says which. The surveyLog goes where the
// local administrator (the only one who may save, DiagDispatch.cpp) names:
// a file or a directory, on the disk or on the diskette.
#include "ui/vek/private/sentrid/pages/SurveyPages.h"

#include "platform/jvrcommon/documents/CompareObjects.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/EngineBridge.h"
#include "ui/vek/private/sentrid/extension/GeneratedPages.h"
#include "ui/vek/XmlToJavaScript.h"
#include "webserver/http/HttpText.h"
#include "ui/vek/private/sentrid/saving/RemovableMedia.h"
#include "ui/vek/private/sentrid/saving/SavedPages.h"
#include "ui/vek/private/sentrid/pages/SurveyTables.h"
#include "webserver/core/TempFiles.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

const char* const originalConfiguration = "originalConfiguration";
const char* const currentConfiguration = "currentConfiguration";
const char* const surveyBaseFile = "surveybase.xml";
const int chosenFields = 10;  // "configuration0" to "configuration9"

// The manage list's own alternating row colour, kept for the process.
std::string manageRowColour;

std::string Escaped(const std::string& text) { return HtmlEscape(text.c_str()); }

struct SavedSurvey {
    std::string fileName;
    std::string caption;
};

// The engine's saved-survey entries, oldest first.
std::vector<SavedSurvey> SavedSurveys() {
    std::vector<SavedSurvey> list;
    for (const FileWithTimeStamp* entry = EngineGetFirstSurveyFile(); entry; entry = EngineGetNextSurveyFile())
        list.push_back({entry->GetFileName(), entry->GetCaption()});
    return list;
}

bool IsListed(const std::vector<SavedSurvey>& list, const std::string& fileName) {
    for (const SavedSurvey& entry : list)
        if (entry.fileName == fileName)
            return true;
    return false;
}

// The listed files the form chose, in the order of its fields; false when
// a field names a file that is not in the list (a survey deleted since the
// page was shown, or a file the list does not hold): the page then tells
// which (SurveyNotListed) and nothing is done.
bool ChosenFiles(const XmlObject& form, const std::vector<SavedSurvey>& list, std::vector<std::string>& chosen) {
    std::string unlisted;
    for (int k = 0; k < chosenFields; ++k) {
        std::string name = form.GetAttributeValue("configuration" + std::to_string(k));
        if (name.empty())
            continue;
        if (!IsListed(list, name)) {
            std::cerr << "survey page: " << name << " is no saved survey\n";
            unlisted += (unlisted.empty() ? "" : "\n") + name;
        }
        chosen.push_back(name);
    }
    if (unlisted.empty())
        return true;
    writeFailed = SurveyNotListed;
    writeOutcome = unlisted;
    return false;
}

// The file the surveyLog goes to for the path the form names, as an
// absolute path: a directory (a path ending in "/", or one that is a
// directory) gets the default name in it; a relative path is the program
// directory's (the working directory); a path on the diskette lies behind
// the root prefix. Empty for a path with a ".." part (the diskette's path
// never leads off it) or a control character.
std::string SurveyLogTarget(const std::string& path) {
    if (path.empty() || RefusedSaveName(path))
        return "";
    std::filesystem::path target = RemovableMediaFilePath(path);
    std::error_code ignored;
    if (path.back() == '/' || std::filesystem::is_directory(target, ignored))
        target /= surveyLogFileName;
    return std::filesystem::absolute(target, ignored).lexically_normal().string();
}

// The file's text without the pieces (lines of at most 1023 bytes) that
// hold an XML declaration; false when it cannot be opened.
bool AppendWithoutDeclarations(std::string& out, const std::string& fileName) {
    std::FILE* in = std::fopen(fileName.c_str(), "r");
    if (!in)
        return false;
    char piece[1024];
    while (std::fgets(piece, sizeof piece, in)) {
        std::string text(piece);
        if (text.find("<?xml") == std::string::npos)
            out += text;
    }
    std::fclose(in);
    return true;
}

// Joins the chosen surveys into a surveyLog file at the path; writeFailed
// and writeOutcome say how it went and where it went. Nothing is left
// half-written: the file is replaced whole.
void SaveSurveyLog(const std::string& path, const std::vector<std::string>& chosen) {
    bool onDiskette = path.compare(0, 11, "/mnt/floppy") == 0;
    writeFailed = SurveyWriteFailed;
    if (onDiskette) {
        std::cout << " *** \"save\" in  linuxFloppy \n";
        UMountFloppy();  // a mount left from before
    }
    DisketteMount diskette(onDiskette);
    writeOutcome = diskette.Failure();
    if (!writeOutcome.empty())
        return;
    std::string target = SurveyLogTarget(path);
    if (target.empty()) {
        writeOutcome = Translate("Bad filename format");
    } else {
        std::string text = DiagVekServer::Language == "ja" ? "<?xml version=\"1.0\" encoding=\"x-sjis\"?>\n"
                                                           : "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
        text += "<surveyLog>\n";
        for (const std::string& file : chosen)
            AppendWithoutDeclarations(text, file);
        text += "</surveyLog>\n";
        bool written = ReplaceFileContents(target.c_str(), text.data(), text.size(), 0644);
        writeOutcome = written ? target : target + ": " + std::strerror(errno);
        writeFailed = written ? SurveyWriteDone : SurveyWriteFailed;
    }
}

// Deletes the chosen files; each that stays (a read-only disk, a
// protected file) is named with its cause in writeOutcome, and the page
// tells it as a failed write.
void DeleteSurveys(const std::vector<std::string>& chosen) {
    for (const std::string& file : chosen)
        if (std::remove(file.c_str()) != 0 && errno != ENOENT) {
            writeFailed = SurveyWriteFailed;
            writeOutcome += (writeOutcome.empty() ? "" : "\n") + file + ": " + std::strerror(errno);
        }
}

// Builds the two documents of the chosen pair and compares them.
void CompareSelections() {
    SurveyPageState& state = surveyPageState;
    if (state.leftSelection == originalConfiguration)
        state.leftSurvey.LoadFromFile(surveyBaseFile);
    if (state.rightSelection == currentConfiguration) {
        state.rightSurvey = DiagVekServer::IDObject.Get();
        state.rightSurvey.RemoveObjects(xmldef::error);  // what the engine could not save is no hardware
        for (XmlObject* device : state.rightSurvey.FindMatchingObjects("category/device", ""))
            device->RemoveObjects(xmldef::test);
    }
    // Every entry is looked at: of two with one caption the newer wins.
    for (const SavedSurvey& entry : SavedSurveys()) {
        if (entry.caption == state.leftSelection)
            state.leftSurvey.LoadFromFile(entry.fileName);
        else if (entry.caption == state.rightSelection)
            state.rightSurvey.LoadFromFile(entry.fileName);
    }
    ClearCompareResults(state.leftSurvey);
    ClearCompareResults(state.rightSurvey);
    CompareObjects(state.leftSurvey, state.rightSurvey);
    state.comparedLeft = state.leftSelection;
    state.comparedRight = state.rightSelection;
}

// The categories of the document that the category choice shows.
std::vector<const XmlObject*> ShownCategories(const XmlObject& document) {
    std::vector<const XmlObject*> categories;
    const std::string& chosen = surveyPageState.surveyCategory;
    for (const XmlObject* child = document.BeginObjects(); child != document.EndObjects(); ++child)
        if (child->CompareTag(xmldef::category) == 0 &&
            (chosen.empty() || child->GetAttributeValue(xmldef::name) == chosen))
            categories.push_back(child);
    return categories;
}

// One select of the compare view: "Configuration" and its number, the
// fixed first option, the saved surveys, and the placeholder when nothing
// was marked. True when an option was marked.
bool ConfigurationSelect(std::ostringstream& out, int number, const char* field, const char* fixedValue,
                         const char* fixedLabel, const std::string& selection, const std::vector<SavedSurvey>& list) {
    out << "<tr><td>\n"
        << Translate("Configuration") << " " << number << "</td></tr>\n"
        << "<tr><td><select name='" << field << "'\n>\n";
    bool marked = selection == fixedValue;
    out << "<option value='" << fixedValue << "'" << (marked ? " selected" : "") << ">" << Translate(fixedLabel)
        << "</option>\n";
    for (const SavedSurvey& entry : list) {
        std::string caption = Escaped(entry.caption);
        bool selected = entry.caption == selection;
        marked = marked || selected;
        out << "<option name='" << caption << "' value='" << caption << "'" << (selected ? " selected" : "") << ">"
            << caption << "</option>\n";
    }
    if (!marked)
        out << "<option name=default selected>" << Translate("Please Select Configuration") << "</option>\n";
    return marked;
}

}  // namespace

void SurveyPost(const std::string& text) {
    XmlObject form = ParseFormData(text);
    SurveyPageState& state = surveyPageState;
    state.leftSelection = form.GetAttributeValue("leftConfig");
    state.rightSelection = form.GetAttributeValue("rightConfig");
    state.surveyView = form.GetAttributeValue("vm");
    state.changesOnlyFlag = form.GetAttributeValue("changesOnly");
    state.surveyCategory = form.GetAttributeValue(xmldef::category);

    if (state.surveyView == "compare" &&
        (state.leftSelection != state.comparedLeft || state.rightSelection != state.comparedRight)) {
        EngineReadSurveyFiles();
        CompareSelections();
    }
    if (state.surveyView != "manage")
        return;
    std::string action = form.GetAttributeValue("manageAction");
    if (action != "delete" && action != "save")
        return;
    EngineReadSurveyFiles();
    std::vector<std::string> chosen;
    if (!ChosenFiles(form, SavedSurveys(), chosen))
        return;
    if (action == "delete") {
        DeleteSurveys(chosen);
    } else {
        std::string path = form.GetAttributeValue(xmldef::path);
        SaveSurveyLog(path.empty() ? surveyLogFileName : path, chosen);
    }
}

void WriteCompareView(std::string& body) {
    SurveyPageState& state = surveyPageState;
    std::vector<SavedSurvey> list = SavedSurveys();
    std::ostringstream out;
    out << "<script language=Javascript>\n  document.surveyForm.vm.value='compare';\n</script>\n";
    std::vector<const XmlObject*> left = ShownCategories(state.leftSurvey);
    std::vector<const XmlObject*> right = ShownCategories(state.rightSurvey);

    out << "<table width=100% cellspacing=10>\n<tr valign=top>\n  <td valign=top width=50%>\n<table width=100%>\n";
    bool leftMarked = ConfigurationSelect(out, 1, "leftConfig", originalConfiguration, "Original Configuration",
                                          state.leftSelection, list);
    out << "</select></td></tr></table></td><td valign=top width=50%>\n<table width=100%>\n";
    bool rightMarked = ConfigurationSelect(out, 2, "rightConfig", currentConfiguration, "Current Configuration",
                                           state.rightSelection, list);
    out << "</select>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<input type=button onclick='validate();' "
           "name=doCompare value='"
        << Escaped(Translate("View Comparison Results")) << "'></td></tr>\n"
        << "</table>\n</td></tr>\n"
        << "<tr><td><img src='change.jpg'> - " << Translate("Denotes a change in configuration") << "</td>\n"
        << "<td>" << Translate("View") << " " << Translate("Changes") << " " << Translate("Only")
        << " : <input type=checkbox name=changesOnly " << (state.changesOnlyFlag == "on" ? "checked" : "")
        << "></td></tr>\n</table>\n";

    if (leftMarked || rightMarked) {
        out << "<table width=100% cellspacing=10>\n";
        bool drawn = false;
        if (!right.empty())
            for (size_t n = 0; n < left.size() && n < right.size(); ++n)
                drawn = WriteCompareTable(out, left[n], right[n], 1, "") == 1 || drawn;
        if (!drawn)
            out << "<tr><td align=center>" << Translate("No configuration changes were found") << "</td></tr>\n";
        out << "    </table>\n";
    }
    body += out.str();
}

void WriteManageView(std::string& body) {
    std::vector<SavedSurvey> list = SavedSurveys();
    int count = EngineGetNumberOfSurveyFiles();
    std::ostringstream out;
    out << "<script language=Javascript>\n"
        << "  document.surveyForm.vm.value='manage';\n"
        << "  function ManageConfiguration(action)\n"
        << "  {\n"
        << "    var found=0;\n"
        << "    if (action=='delete'){\n"
        << "      for (var i=0; i < " << count << ";i++){\n"
        << "        var box = document.surveyForm.elements['configuration' + i];\n"
        << "        if (box && box.checked){\n"
        << "          found=1;\n"
        << "        }\n"
        << "      }\n"
        << "    }\n"
        << "    else\n"
        << "      found=1;\n"
        << "    if (found){\n"
        << "      document.surveyForm.manageAction.value=action;\n"
        << "      document.surveyForm.submit();\n"
        << "    }\n"
        << "    else\n"
        << "      alert('" << JavaScriptStringText(Translate("Please Select Configuration")) << "');\n"
        << "  }\n"
        << "</script>\n";
    out << "<input type=hidden name=manageAction value=''>\n<table width=100%><tr><td><table>\n";
    int k = 0;
    for (const SavedSurvey& entry : list) {
        manageRowColour = manageRowColour.empty() ? "#eeeeee" : "";
        out << "  <tr" << (manageRowColour.empty() ? "" : " bgcolor=" + manageRowColour) << ">\n"
            << "<td><input type=checkbox value='" << Escaped(entry.fileName) << "' name='configuration" << k++ << "'> "
            << Escaped(entry.caption) << "</td>\n"
            << "</tr>\n";
    }
    out << "</table></td><td><table><tr width=100%><td align=right>\n";
    if (count >= 1)
        out << "<b>" << Translate("Delete selected configurations") << ": &nbsp;&nbsp;<input type=button value='"
            << Escaped(Translate("Delete")) << "' onclick='ManageConfiguration(\"delete\");'><br><br>\n"
            << "<b>"
            << Translate(
                   "Save selected configurations to specified location and specify file name with .xml "
                   "extension")
            << ": <input type=text size=20 name=path value='" << GetPathToFloppy()
            << "'>&nbsp;&nbsp;<input type=button value='" << Escaped(Translate("Save"))
            << "' onclick='ManageConfiguration(\"save\");'></b></td></tr></table>\n";
    else
        out << "<b><center>" << Translate("No survey configurations are available for management") << "</center></b>\n";
    out << "</td></tr></table>\n";
    body += out.str();
}
