// The engine configuration page: its form and the writer of the
// configuration file from the posted form.
#include "ui/vek/private/sentrid/pages/DiagConfigPage.h"

#include "ai/SchedulerNames.h"
#include "xml/DebugOutput.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "xml/FileLock.h"
#include "webserver/http/HttpText.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "xml/Translator.h"
#include "xml/XmlEscape.h"
#include "xml/xmldef.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

// Builds the form that edits diagconfig.xml and turns its posted fields back into that file. The
// two halves meet in the directory listing: the names the form offers come from the same scans
// that DiagConfigPost repeats, so a library or script is accepted only while its file is there.
// Posted elements are parsed and held against a table of permitted paths and attributes, yet it is
// the posted text, not the parsed tree, that is written. The tree serves to decide which elements
// of the current file are carried over. The checks come before the single write, so a refusal
// leaves the file alone.
const char configFile[] = "diagconfig.xml";

std::string Escaped(const std::string& text) { return HtmlEscape(text.c_str()); }

// The directory's entry names in listing order; false when it cannot be
// listed.
bool ListDirectory(const std::string& directory, std::vector<std::string>& names) {
    std::error_code error;
    // With an error_code the constructor reports a directory it cannot open instead of throwing,
    // and names is then left as it came in.
    std::filesystem::directory_iterator entries(directory, error);
    if (error)
        return false;
    // Entries of "." come as "./libcheckdisk.so"; filename() strips the directory so that the name
    // can be compared with a posted value.
    for (const auto& entry : entries)
        names.push_back(entry.path().filename().string());
    return true;
}

bool IsComponentLibrary(const std::string& name) {
    // The last dot decides: "libcheckdisk.so" gives ".so" and passes, while "libcheckdisk.so.1"
    // gives ".1" and does not. rfind with position 0 is a test for the prefix, as it can match
    // nowhere else.
    std::string::size_type dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = name.substr(dot);
    return (name.rfind("libcheck", 0) == 0 && extension == ".so") ||
           (name.rfind("check", 0) == 0 && extension == ".dll");
}

bool IsTestScript(const std::string& name) { return name.find(".src.xml") != std::string::npos; }

std::string Option(const std::string& name) {
    // The browser undoes the escaping, so a chosen script is posted under its plain file name,
    // which DiagConfigPost needs for its comparison.
    std::string escaped = Escaped(name);
    return "<option name='" + escaped + "' value='" + escaped + "'>" + escaped + "</option>\n";
}

// Since this does not return, callers may go on using what they have just tested, such as the rule
// pointer in CheckElement, without an else branch.
[[noreturn]] void BadField(const std::string& field, const std::string& why) {
    throw JvrError(Translate("The configuration was not saved"), field + ": " + why);
}

bool AllDigits(const std::string& text) {
    // all_of is true for an empty range, hence the separate test for empty text. Signs, blanks and
    // points are refused ("-4", "4.5"); leading zeros pass ("007"). Comparing characters directly
    // keeps the test independent of the locale.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsSwitch(const std::string& text) { return text == "0" || text == "1"; }

// What an element of configXML may carry.
enum class Value { Any, Digits, Switch, Library, Environment };
struct AttributeRule {
    const char* name;
    Value value;
};
struct ElementRule {
    const char* path;  // the element's tag, under "factory/" for the factory station's elements
    // The complete list of permitted attributes; an empty list permits none. An attribute that is
    // absent from the element is not reported.
    std::vector<AttributeRule> attributes;
};

// Paths are compared whole, so screen is accepted inside factory but not at the top level. A new
// element needs a row here, and if the page does not post it, also a place in the tag list of
// KeptElements, or the next save drops it.
const ElementRule elementRules[] = {
    {xmldef::tc,
     {{xmldef::name, Value::Library},
      {xmldef::load, Value::Switch},
      {xmldef::debug, Value::Switch},
      {xmldef::factory, Value::Switch}}},
    {xmldef::diagRunConfig, {{xmldef::threads, Value::Digits}}},
    {xmldef::src, {{xmldef::name, Value::Any}, {xmldef::path, Value::Any}}},
    {xmldef::mode, {{"surveyOnly", Value::Switch}, {"envior", Value::Environment}}},
    {xmldef::logDirectory, {{xmldef::name, Value::Any}}},
    {xmldef::refresh, {{"rate", Value::Digits}}},
    {xmldef::factory, {}},
    {"factory/autoCloseAfterFinish", {}},
    {"factory/NoErrorScreen", {}},
    {"factory/screen", {{"width", Value::Digits}, {"height", Value::Digits}}},
    {"factory/ErrorScreenSlots", {{"slots", Value::Digits}}},
    {"factory/setupAudit", {}},
};

bool ValueFits(Value rule, const std::string& value, const std::vector<std::string>& libraries) {
    // There is no default branch, so compilers that check enum switches can point out a constant
    // added without a test; the return after the switch refuses whatever gets past it.
    switch (rule) {
    case Value::Any: return true;
    case Value::Digits: return AllDigits(value);
    case Value::Switch: return IsSwitch(value);
    case Value::Library: return std::find(libraries.begin(), libraries.end(), value) != libraries.end();
    case Value::Environment: return value == "online" || value == "factory" || value == "diagscd" || value == "quillon";
    }
    return false;
}

// Empty text is blank too, since nothing is found in it.
bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// Checks one element of configXML (and its children) against the rules.
void CheckElement(const XmlObject& element, const std::string& parentPath, const std::vector<std::string>& libraries) {
    // The path grows with the recursion: factory is looked up as "factory" and its child screen as
    // "factory/screen".
    std::string path = parentPath.empty() ? element.GetTag() : parentPath + "/" + element.GetTag();
    const ElementRule* rule = nullptr;
    for (const ElementRule& candidate : elementRules)
        if (path == candidate.path)
            rule = &candidate;
    // This also limits nesting: a child is unknown unless the table holds its full path, whatever
    // its tag is allowed to do elsewhere.
    if (!rule)
        BadField(xmldef::configXML, "unknown element <" + path + ">");
    if (!IsBlank(element.GetContent()))
        BadField(xmldef::configXML, "<" + path + "> holds text");
    // Names are checked before values, because the rule found for the name says which test the
    // value must pass.
    for (const XmlAttribute* attribute = element.BeginAttributes(); attribute != element.EndAttributes(); ++attribute) {
        const AttributeRule* known = nullptr;
        for (const AttributeRule& candidate : rule->attributes)
            if (attribute->GetName() == candidate.name)
                known = &candidate;
        if (!known)
            BadField(xmldef::configXML, "<" + path + "> has no attribute " + attribute->GetName());
        if (!ValueFits(known->value, attribute->GetValue(), libraries))
            BadField(xmldef::configXML, "<" + path + "> " + attribute->GetName() + "='" + attribute->GetValue() + "'");
    }
    for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
        CheckElement(*child, path, libraries);
}

// The posted elements, parsed and checked; the text is kept as posted.
XmlObject CheckConfigElements(const std::string& text, const std::vector<std::string>& libraries) {
    XmlObject holder;
    // The form posts a run of sibling elements, and the parser wants one root around them. Empty
    // text makes an empty root, which stands for a configuration without posted elements.
    std::string document = "<diagConfig>" + text + "</diagConfig>";
    try {
        // Parse returns where it stopped. Posted text that closes the wrapper itself ends the root
        // early, and the remainder shows up here as text after the elements.
        const char* end = holder.Parse(document.c_str());
        if (!IsBlank(end))
            BadField(xmldef::configXML, "text after the elements");
    } catch (const std::runtime_error& error) {
        BadField(xmldef::configXML, error.what());
    }
    // Tested on the raw text, since that is what goes into the file, which has to stay on one
    // line.
    if (text.find_first_of("\r\n") != std::string::npos)
        BadField(xmldef::configXML, "line break");
    if (!IsBlank(holder.GetContent()))
        BadField(xmldef::configXML, "text between the elements");
    // The parent path starts empty, so the wrapper's tag does not become part of the paths and
    // top-level elements match the bare tags of the table.
    for (const XmlObject* element = holder.BeginObjects(); element != holder.EndObjects(); ++element)
        CheckElement(*element, "", libraries);
    return holder;
}

// Attribute values and content as XML text ("&", "<", ">", both quotes
// and line ends as references).
std::string XmlText(const std::string& text) {
    // A parser turns a literal line end inside an attribute value into a space, so line ends are
    // written as references: "a", newline, "b" becomes "a&#10;b". This also keeps the output on
    // one line.
    std::string out;
    for (char c : XmlEscaped(text)) {
        switch (c) {
        case '\r': out += "&#13;"; break;
        case '\n': out += "&#10;"; break;
        default: out += c;
        }
    }
    return out;
}

// The element as XML text without line breaks or indentation.
std::string OneLine(const XmlObject& element) {
    std::string text = "<" + element.GetTag();
    for (const XmlAttribute* attribute = element.BeginAttributes(); attribute != element.EndAttributes(); ++attribute)
        text += " " + attribute->GetName() + "='" + XmlText(attribute->GetValue()) + "'";
    // An element with neither children nor content takes the short closed form.
    if (element.GetNumberOfObjects() == 0 && element.GetContent().empty())
        return text + "/>";
    // Content is written ahead of the children, so text that stood between child elements moves in
    // front of them.
    text += ">" + XmlText(element.GetContent());
    for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
        text += OneLine(*child);
    return text + "</" + element.GetTag() + ">";
}

// The current file's elements that the page does not show, for those tags
// that the posted elements do not bring: kept on the same line.
std::string KeptElements(const XmlObject& posted) {
    XmlObject current;
    // A current file whose loading throws costs only the carried-over elements; the save goes on
    // with what was posted.
    try {
        current.LoadFromFile(configFile);
    } catch (const std::exception& error) {
        dbgprintf("%s not read: %s\n", configFile, error.what());
        return "";
    }
    std::string kept;
    // Elements are carried over whole and not merged: a posted factory without children replaces a
    // current one together with its screen settings. The order of this list is the order in the
    // file. Libraries, script and thread count are left out because the form supplies them.
    for (const char* tag : {xmldef::mode, xmldef::logDirectory, xmldef::refresh, xmldef::factory}) {
        if (!posted.FindObjects(tag).empty())
            continue;
        if (const XmlObject* element = current.FindFirstMatch(tag, "")) {
            kept += OneLine(*element);
        }
    }
    return kept;
}

}  // namespace

std::vector<std::string> ComponentLibraries(const std::string& directory) {
    std::vector<std::string> names, libraries;
    // The result is ignored, so a directory that cannot be listed looks like one without
    // libraries, and DiagConfigPost then refuses any library name.
    ListDirectory(directory, names);
    for (const std::string& name : names)
        if (IsComponentLibrary(name))
            libraries.push_back(name);
    return libraries;
}

std::vector<std::string> TestScripts(const std::string& directory) {
    std::vector<std::string> names, scripts;
    ListDirectory(directory, names);
    for (const std::string& name : names)
        if (IsTestScript(name))
            scripts.push_back(name);
    return scripts;
}

int DiagConfig(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    std::string page =
        "<script language=JavaScript>\n"
        "function checkAll(){\n"
        "  var elements = document.diagconfig.elements;\n"
        "  for (var n = 0; n < elements.length; ++n)\n"
        "    if (elements[n].type == 'checkbox' && elements[n].name != 'stopOnError')\n"
        "      elements[n].checked = true;\n"
        "}\n"
        "function uncheckAll(){\n"
        "  var elements = document.diagconfig.elements;\n"
        "  for (var n = 0; n < elements.length; ++n)\n"
        "    if (elements[n].type == 'checkbox' && elements[n].name != 'stopOnError')\n"
        "      elements[n].checked = false;\n"
        "}\n"
        "</script>\n";
    // The form has no action, so the browser posts it to the page's own address.
    page += "<form name=diagconfig method='POST'>\n<table><tr><td>" +
            BuildButton(Translate("Save"), "buildConfigFile()", "") + "</td><td>&nbsp;&nbsp;</td><td>" +
            // The server's home page over HTTP at the host the browser
            // reached this page by (the system's name may not resolve).
            BuildButton(Translate("Exit"), "parent.location = \"http://\" + location.hostname + \":2301/\";", "") +
            "</td></tr></table>\n";
    page +=
        "<table>\n<tr><td valign=top><select name='tc' size=16 "
        "onclick='getParameters(window.document.diagconfig.tc.value)'>\n";
    for (const std::string& library : ComponentLibraries("."))
        page += Option(library);
    page += "</select></td>\n<td id='parameters' valign=top></td></tr>\n";
    std::vector<std::string> names;
    // The listing is used directly, not through TestScripts, to tell two cases apart: without
    // scripts the row still offers None, while an unreadable directory leaves the row out. The
    // post then carries no script, which counts as none.
    if (ListDirectory(".", names)) {
        page +=
            "<tr><td colspan=2>Choose Script to load:<br>\n<select name='foundScripts'>\n"
            "<option name='default' value='0' selected>None</option>\n";
        for (const std::string& name : names)
            if (IsTestScript(name))
                page += Option(name);
        page += "</select></td></tr>\n";
    }
    // The field starts at 4 on each visit; the current file is not consulted for the form.
    page += "<tr><td colspan=2>Threads(Maximum of 8): <input type='text' name='threads' size=1 value='4'></td></tr>\n";
    // DiagConfigPost takes the elements from configXML and does not read the tc list itself.
    page +=
        "</table>\n<input type='hidden' name='device' value=''>\n<input type='hidden' name='configXML' value=''>\n"
        "</form>\n";
    return WriteText(ecb, writer, page);
}

void DiagConfigPost(const std::string& form) {
    XmlObject fields = ParseFormData(form);
    std::string configXML = fields.GetAttributeValue(xmldef::configXML);
    std::string threads = fields.GetAttributeValue(xmldef::threads);
    std::string script = fields.GetAttributeValue(xmldef::foundScripts);

    // A missing threads field is refused here as well, as empty text is not a number.
    if (!AllDigits(threads))
        BadField(xmldef::threads, "not a number");
    // "0" is the value of the form's None option.
    bool noScript = script.empty() || script == "none" || script == "0";
    if (!noScript) {
        std::vector<std::string> scripts = TestScripts(".");
        // The listing holds bare names, so a value with a directory part, such as "sub/a.src.xml",
        // does not match.
        if (std::find(scripts.begin(), scripts.end(), script) == scripts.end())
            BadField(xmldef::foundScripts, "no such test script");
    }
    XmlObject posted = CheckConfigElements(configXML, ComponentLibraries("."));

    // The thread count needs no escaping once it is known to be digits; the script is a file name
    // and may hold quotes or ampersands.
    std::string text = "<diagConfig><DiagRun threads='" + threads + "' />";
    if (!noScript)
        text += "<src name='" + XmlText(script) + "' />";
    // KeptElements reads the file that is about to be replaced, so it has to run before the write.
    text += configXML + KeptElements(posted) + "</diagConfig>";
    // The cause is read from errno, so nothing that may set it belongs between the failed write
    // and this message.
    if (!ReplaceWholeFile(configFile, text))
        throw JvrError(schedname::logWriteFailure, std::string(configFile) + ": " + std::strerror(errno));
}
