// The factory script run of the header (RunScriptFile) and the demo page
// (tag XmlDemo and its form answer XmlDemoPost).
#include "ui/vek/private/sentrid/pages/FactoryScript.h"

#include "ai/SchedulerNames.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "xml/DebugOutput.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "webserver/http/HttpText.h"
#include "framework/Mutex.h"
#include "ui/vek/private/sentrid/saving/RemovableMedia.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// Runs the script that the configuration names and, apart from that, shows and stores demo.xml.
// RunScriptFile takes its settings from the shared DiagVekServer::diagConfigObject, makes sure the
// script can be loaded and, in factory mode, lets the error log decide what the engine gets: a
// bare run command once there are records, otherwise the tests. A script without tests leaves a
// record in the log instead. The demo functions share only the file and the property search:
// XmlDemo names its inputs after the properties, and XmlDemoPost finds the properties again by
// those names.
const char* const factoryScript = "factory.xml";
const char* const errorLogFile = "errorlog.xml";
const char* const demoFile = "demo.xml";

// The first entry of the program's directory whose name holds ".src.xml",
// in the order the directory gives them; empty when there is none.
std::string FirstStationProfile() {
    // The directory order is not sorted, so with several profiles the choice depends on the file
    // system. A directory that cannot be opened gives the same empty result as one without
    // profiles.
    std::string found;
    if (DIR* dir = opendir(".")) {
        while (struct dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            // A name that would read as an option is passed over.
            if (name.find(".src.xml") != std::string::npos && name[0] != '-') {
                found = name;
                break;
            }
        }
        closedir(dir);
    }
    return found;
}

// The property elements of the tree, in document order.
void CollectProperties(XmlObject& object, std::vector<XmlObject*>& found) {
    for (XmlObject* child = object.BeginObjects(); child != object.EndObjects(); ++child) {
        // A property is taken before its descendants, and the search goes on inside it, so nested
        // properties are found too.
        if (child->CompareTag(xmldef::property) == 0)
            found.push_back(child);
        CollectProperties(*child, found);
    }
}

std::vector<XmlObject*> Properties(XmlObject& demo) {
    // The pointers lead into demo itself, so they hold only while that tree lives and its elements
    // stay in place; writing through them changes the document.
    std::vector<XmlObject*> found;
    CollectProperties(demo, found);
    return found;
}

bool HasChildren(const XmlObject& object) { return object.GetNumberOfObjects() > 0; }

// Saves the document as the file (replaced whole); one that cannot be
// stored (a full disk) raises the write failure with the file and its cause.
void SaveOrTell(XmlObject& document, const char* file) {
    // errno still has to describe the failed save when the message is built, so no other call
    // belongs between them.
    if (!document.SaveToFile(file))
        throw JvrError(schedname::logWriteFailure, std::string(file) + ": " + std::strerror(errno));
}

// Appends the "No tests defined" record to the log and saves it as
// errorlog.xml in the program's directory; a log that cannot be stored is
// told.
void RecordNoTestsDefined(XmlObject& log) {
    // An empty tag means that no log was loaded; the record then needs a fresh root. A loaded log
    // keeps its contents and gains the record.
    if (log.GetTag().empty())
        log = XmlObject("<diagOutput type=\"ErrorLog\"/>");
    log.AddObject(
        XmlObject("<ErrorLogRecord device='User' test='Not Specified'>"
                  "<testResult device='User' test='Not Specified' percentComplete='100' currentState='failed' loop='0' "
                  "recordNum='0' OperationCaption='' testTime='0:00:00' TestCaption='No tests defined'>"
                  "<error caption='No tests defined' time='' errorCode='000000' />"
                  "</testResult></ErrorLogRecord>"));
    // Without a configured log directory this is the file RunScriptFile reads, so the next run
    // finds a record and sends only the bare run command.
    SaveOrTell(log, errorLogFile);
}

// Sends a script with tests; records "No tests defined" for one without.
bool SendScript(const XmlObject& script, XmlObject& log) {
    // The result becomes that of RunScriptFile: true when tests went to the engine, false when the
    // record was written in their place.
    if (HasChildren(script)) {
        ExecuteDiagCommand(script.GetXmlString());
        return true;
    }
    RecordNoTestsDefined(log);
    return false;
}

}  // namespace

bool RunScriptFile() {
    dbgprintf(" RunScriptFile(): script \n");
    // Without a src element there is nothing to run, and the function leaves before it translates,
    // mounts or sends anything.
    const XmlObject* src = DiagVekServer::diagConfigObject.FindFirstMatch(xmldef::src, "");
    if (!src)
        return false;
    // Asked once and kept, so the translation above the load and the sending below it follow the
    // same mode.
    bool factory = IsFactoryMode();
    if (factory) {
        dbgprintf(" RunScriptFile(): inside script\n");
        // Path and name are simply joined, so the path must bring its own separator: "station/"
        // gives "station/factory.xml", an empty path the program's directory. An existing file is
        // left as it is, since translation runs only when there is none.
        if (!FileExists(src->GetAttributeValue(xmldef::path) + factoryScript)) {
            std::string profile = FirstStationProfile();
            if (!profile.empty()) {
                dbgprintf(" found  %s\n", profile.c_str());
                RunProfileTranslator(profile);
            }
        }
    } else {
        dbgprintf(" script is FALSE \n");
    }
    // Mounted before the load, so that a script name on the medium can be opened.
    MountFloppy();

    std::string fileName = src->GetAttributeValue(xmldef::name);
    dbgprintf(" filename is %s\n", fileName.c_str());
    XmlObject script;
    if (fileName.empty() || !script.LoadFromFile(fileName))
        return false;
    dbgprintf("load successfully\n");
    // Outside factory mode the script is loaded only to learn whether it can be; nothing is sent
    // to the engine.
    if (!factory)
        return true;

    // Also joined without a separator: "logs/" leads to "logs/errorlog.xml", and no logDirectory
    // element to the current directory.
    std::string logPrefix;
    if (const XmlObject* logDirectory = DiagVekServer::diagConfigObject.FindFirstMatch(xmldef::logDirectory, ""))
        logPrefix = logDirectory->GetAttributeValue(xmldef::name);
    XmlObject log;
    // An absent log leaves the object without a tag, which is how RecordNoTestsDefined knows that
    // it must create the root.
    if (FileExists(logPrefix + errorLogFile))
        log.LoadFromFile(logPrefix + errorLogFile);
    // Recorded errors take precedence over the script: its tests are not sent while the log holds
    // any.
    if (!log.FindObjects(xmldef::ErrorLogRecord).empty()) {
        ExecuteDiagCommand("<diagRun/>");
        return true;
    }
    dbgprintf("no errors\n");
    // A script under another name holds the tests itself. The name may carry a directory, hence
    // the search within it instead of a comparison.
    if (fileName.find(factoryScript) == std::string::npos)
        return SendScript(script, log);

    // Here the script is an index: its root names this station, and its src entries give a file
    // per station. With station "3" at the root, the first src whose station is "3" supplies the
    // file, and later ones are ignored.
    std::string station = script.GetAttributeValue(xmldef::station);
    std::string stationFile;
    for (const XmlObject* entry : script.FindObjects(xmldef::src))
        if (entry->GetAttributeValue(xmldef::station) == station) {
            stationFile = entry->GetAttributeValue(xmldef::name);
            break;
        }
    dbgprintf("srcFile = %s\n", stationFile.c_str());
    XmlObject stationScript;
    // A station without an entry, or whose file does not load, counts as handled: the result is
    // true and nothing is sent.
    if (stationFile.empty() || !stationScript.LoadFromFile(stationFile))
        return true;
    return SendScript(stationScript, log);
}

int XmlDemo(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // The page is collected first and written in one go, so an exception halfway sends no partial
    // form.
    std::ostringstream out;
    try {
        XmlObject demo;
        if (!demo.LoadFromFile(demoFile))
            throw std::runtime_error(std::string("cannot load ") + demoFile);
        auto attribute = [](const std::string& text) { return HtmlEscape(text.c_str()); };
        out << "<form name='xmlDemoForm' method=post>\n  <table>\n"
            << "    <tr><td class='head'>" << attribute(demo.GetAttributeValue(xmldef::caption)) << "</td></tr>\n";
        // Each input carries its property's name, the key by which XmlDemoPost finds the property
        // again.
        for (const XmlObject* property : Properties(demo))
            out << "    <tr><td>" << attribute(property->GetAttributeValue(xmldef::caption))
                << ":</td><td><input name='" << attribute(property->GetAttributeValue(xmldef::name))
                << "' type=text value='" << attribute(property->GetContent()) << "' size=50></td></tr>\n";
        out << "    <tr>\n      <td colspan=2><input name='saveButton' type=submit value='"
            << attribute(Translate("Save Changes")) << "'>&nbsp;\n      <input name='cancelButton' type=reset value='"
            << attribute(Translate("Cancel Changes")) << "'></td>\n    </tr>\n  </table>\n</form>\n<br>\n";
        // A second form of its own, so the browser posts either the property fields or the whole
        // text, not both.
        out << "<form name='xmlDemoEditForm' method=post>\n  <table>\n"
            << "    <tr><td class='head'>Contents of demo.xml:</td></tr>\n    <tr><td>\n"
            << "      <textarea name='xmlContent' cols=100 rows=10>\n"
            << HtmlEscape(demo.GetXmlString().c_str()) << "\n      </textarea><br>\n    </td></tr>\n    <tr>\n"
            << "      <td><input name='saveButton' type=submit value='Save Changes'>&nbsp;\n"
            << "      <input name='cancelButton' type=reset value='Cancel Changes'></td>\n    </tr>\n  </table>\n"
            << "</form>\n";
    } catch (const std::exception& error) {
        dbgprintf("Exception caught: %s\n", error.what());
        return 1;
    }
    // The page goes through "%s" because its text may hold percent signs, which a format string
    // would interpret.
    writer(ecb, "%s", out.str().c_str());
    return 1;
}

void XmlDemoPost(const std::string& form) {
    XmlObject demo;
    try {
        XmlObject fields = ParseFormData(form);
        // The file must load even when the edit form is about to replace the whole document.
        if (!demo.LoadFromFile(demoFile))
            throw std::runtime_error(std::string("cannot load ") + demoFile);
        std::string content = fields.GetAttributeValue(xmldef::xmlContent);
        // An emptied edit box does not empty the document; the post is then treated as one of
        // property fields.
        if (!content.empty()) {
            demo = XmlObject(content);
        } else {
            // A field names its property as the library's filters do, in
            // any letter case.
            for (const XmlAttribute* field = fields.BeginAttributes(); field != fields.EndAttributes(); ++field)
                for (XmlObject* property : Properties(demo))
                    if (compare_nocase(property->GetAttributeValue(xmldef::name), field->GetName()) == 0) {
                        // Only the first property of that name in document order is set: a field
                        // "SPEED" fills the first "speed". Fields that match no property, such as
                        // a button's, have no effect.
                        property->SetContent(field->GetValue());
                        break;
                    }
        }
    } catch (const std::exception& error) {
        dbgprintf("Exception caught: %s\n", error.what());
        return;
    }
    // Outside the try block on purpose: load and parse errors are only logged, while a failed
    // write has to reach the caller.
    SaveOrTell(demo, demoFile);
}
