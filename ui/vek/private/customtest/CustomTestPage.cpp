// The custom-test page's two frames: the test tree of testFrame (one entry
// per category, device and test, with check boxes, the media table and the
// scripts BeginTesting, checkStatus, swap and expand_Collapse) and the
// controls of buttonFrame (loops or minutes, stop on first error, the
// buttons and their scripts).
#include "ui/vek/private/customtest/CustomTest.h"

#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/private/sentrid/extension/PageText.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <sstream>

// Any test, by test mode and field; destructive ones in advanced mode,
// everything at a factory station.
const TestOffer customTestOffer = {nullptr, true, true, true};

namespace {

// Ends in a dot so that a frame name can be appended directly. Three parents lead out of testFrame
// and out of buttonFrame alike, since both sit in customFrame, so the same path works in either
// frame's script.
const char* const top = "parent.parent.parent.frames.";
const char* const testForm =
    "parent.parent.parent.frames.dataFrame.frames.customFrame.frames.testFrame.document.customTestForm";
const char* const buttonsForm =
    "parent.parent.parent.frames.dataFrame.frames.customFrame.frames.buttonFrame.document.customButtonsForm";

// Names, captions and descriptions are escaped: a quote or "<" in them cannot end the markup around them.
std::string Html(const std::string& text) { return HtmlText(text); }
std::string Tr(const char* key) { return Translate(key); }

// Looks at the last command reply as it stands when the page is built; a job that starts later
// does not change a page already sent.
bool JobRunning() {
    // An empty reply counts as no running job and is not parsed.
    if (DiagVekServer::XmlCommandResult.empty())
        return false;
    XmlObject reply(DiagVekServer::XmlCommandResult);
    return reply.GetAttributeValue(xmldef::currentState) == xmldef::running;
}

// BeginTesting copies the controls of the other frame into the tree's form and submits it. A
// ticked box whose id is in mediaArray raises the media alert, and prompted holds back repeats:
// with two ticked media tests of a device captioned "CD", mediaArray holds "CD" twice, the first
// box alerts once and the second finds prompted already equal to "CD".
void WriteScripts(std::ostream& out) {
    out << "<SCRIPT language='JavaScript'>\n"
        << "var promptBeforeRunningTest = false;\n"
        << "function BeginTesting()\n{\n"
        << "  var form = " << testForm << ";\n"
        << "  var buttons = " << buttonsForm << ";\n"
        << "  var selected = false;\n"
        << "  var prompted = '';\n"
        << "  for (var i = 0; i < form.elements.length; i++) {\n"
        << "    var element = form.elements[i];\n"
        << "    if (element.type != 'checkbox' || element.name == 'stopOnError' || !element.checked)\n"
        << "      continue;\n"
        << "    selected = true;\n"
        << "    for (var j = 0; j < mediaArray.length; j++) {\n"
        << "      if (mediaArray[j] == element.id && mediaArray[j] != prompted) {\n"
        // Alert texts are script string literals, escaped for them.
        << "        alert(" << ScriptString(Tr("Please make sure the required media is installed for testing") + " ")
        << " + mediaArray[j]);\n"
        << "        prompted = mediaArray[j];\n"
        << "      }\n"
        << "    }\n"
        << "  }\n"
        << "  if (selected) {\n"
        << "    form.saveScript.value = '0';\n"
        << "    form.testLoops.value = buttons.testLoops.value;\n"
        << "    form.totalTestTime.value = buttons.totalTestTime.value;\n"
        << "    for (var k = 0; k <= 2; k++)\n"
        << "      if (buttons.elements[k].checked)\n"
        << "        form.runMode.value = buttons.elements[k].value;\n"
        << "    form.stopOnError.value = buttons.elements[4].checked ? 'on' : '';\n"
        << "    document.customTestForm.submit();\n"
        << "  } else {\n"
        << "    alert(" << ScriptString(Tr("Please select a test")) << ");\n"
        << "  }\n"
        << "}\n";
    out << "function checkStatus()\n{\n"
        << "    " << top << "dataFrame.frames.parmFrame.location = 'parameters.htm';\n"
        << "    checkTests();\n";
    // The jump to the status tab is written into checkStatus only if a job runs now, so the
    // browser itself makes no such test.
    if (JobRunning())
        out << "      " << top << "headerFrame.doTab(2);\n"
            << "      " << top << "menuFrame.location='statusmenu.htm';\n";
    out << "}\n";
    out << SwapScript() << "</SCRIPT>\n";
}

// The opening of a folding block.
void OpenBlock(std::ostream& out, int menu) {
    // A closed block gets both display:none and visibility:hidden, the two styles swap changes
    // together. Under Quillon swap does nothing, so a block closed here could not be opened by a
    // click and starts visible. The caller writes the closing div.
    out << "<div id='menu" << menu
        << (IsQuillonMode() ? "' style='Visibility:visible;'>" : "' style='Visibility:hidden; display:none;'>") << "\n";
}

// The loop that opens (or folds) every block.
void WriteAllBlocks(std::ostream& out, int menus, bool open) {
    // Counts on ids menu0 to menu(menus-1) all being present: a gap would make getElementById
    // return null and stop the script at that block.
    out << "    for (i=0; i < " << menus << "; i++) {\n"
        << "      document.getElementById('menu'+i).style.display = '" << (open ? "inline" : "none") << "';\n"
        << "      document.getElementById('menu'+i).style.visibility = '" << (open ? "visible" : "hidden") << "';\n";
    // Under Quillon the tree has no images, so touching document.images here would fail.
    if (!IsQuillonMode())
        out << "      document.images['image'+i].src = '" << (open ? "littledash.gif" : "littlex.gif") << "';\n";
    out << "    }\n";
}

// Walks categories, devices and tests once, with two running numbers: menu for the folding blocks
// and box for the check boxes. The number of blocks is known only after the walk, which is why the
// scripts that loop over them are written last.
std::string TestTree() {
    // Built from the same offer that CustomTestPost checks, so the tree and the post agree on
    // which tests may run.
    std::string filter = OfferedTestFilter(customTestOffer);
    std::ostringstream out;
    std::ostringstream media;
    // Filled during the walk but kept apart from the table's markup, then written as a script of
    // its own after it.
    media << "var mediaArray = new Array();\n";
    int menu = 0;
    int box = 0;
    bool quillon = IsQuillonMode();
    WriteScripts(out);
    out << "<table>\n<tr><td colspan=3 nowrap>\n";
    for (const XmlObject* category : DiagVekServer::IDObject.Get().FindObjects(xmldef::category)) {
        std::vector<const XmlObject*> devices;
        // A device is kept for having any test at all, before the offer's filter. One whose tests
        // are all filtered out is therefore still listed, with an empty block.
        for (const XmlObject* device : category->FindObjects(xmldef::device))
            if (device->GetAttributeValue(xmldef::listWithoutTests) == "1" ||
                !device->FindObjects(xmldef::test).empty())
                devices.push_back(device);
        // Skipped before a number is used, so the block numbers stay without gaps.
        if (devices.empty())
            continue;
        // The attribute value has no quotes around it, so the call must stay free of blanks.
        out << "  <span onclick=swap('menu" << menu << "','image" << menu << "')>\n";
        if (!quillon)
            out << "    <img src='littlex.gif' name='image" << menu << "'>\n";
        out << "&nbsp;" << Html(category->GetAttributeValue(xmldef::caption)) << "\n  </span><br>\n  ";
        OpenBlock(out, menu);
        // Advanced only after the span, the image and the block have used the number. A category
        // with two devices takes 0, its devices 1 and 2, and the next category 3.
        ++menu;
        for (const XmlObject* device : devices) {
            // The size of this list goes to checkDeviceTests, so it must equal the number of test
            // boxes written below for the device.
            std::vector<XmlObject*> tests = FindOfferedTests(*device, xmldef::test, filter);
            std::string name = device->GetAttributeValue(xmldef::name);
            std::string caption = device->GetAttributeValue(xmldef::caption);
            // The device's box ticks the boxes of the tests listed after it.
            out << "    &nbsp;&nbsp;&nbsp;&nbsp;<input type=checkbox name='" << Html(name)
                << "' onclick='checkDeviceTests(this," << tests.size() << "," << menu << ")' value='1'>\n";
            // The device's own box counts too, which keeps box equal to the position among the
            // tree's check boxes: a first device with two tests has box 0, its tests 1 and 2, and
            // the next device 3. Its value is "1", not "on", so ForEachChosenTest passes over it
            // in the post.
            ++box;
            out << "    <span title=\"" << Html(device->GetAttributeValue(xmldef::description))
                << "\" onclick=swap('menu" << menu << "','image" << menu << "')>\n";
            if (!quillon)
                out << "      <img SRC='littlex.gif' name='image" << menu << "'>\n";
            out << "&nbsp;" << Html(caption);
            if (device->GetAttributeValue(xmldef::listWithoutTests) == "1")
                out << " *** " << Html(Tr("Untestable device")) << " ***";
            out << "</span>\n    <br>\n    ";
            OpenBlock(out, menu);
            ++menu;
            for (const XmlObject* test : tests) {
                std::string testName = test->GetAttributeValue(xmldef::name);
                bool needsMedia = test->GetAttributeValue(xmldef::requiresMedia) == "1";
                out << "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
                    << "      <span title='" << Html(test->GetAttributeValue(xmldef::description))
                    << "' onclick=getParameters('" << ScriptTextInAttribute(name) << "','"
                    << ScriptTextInAttribute(testName) << "','" << box << "')";
                // Uses the caption because the box's id below is the caption too; BeginTesting
                // matches the two. Each such test adds an entry, so a caption can occur more than
                // once.
                if (needsMedia)
                    media << "mediaArray[mediaArray.length]=" << ScriptString(caption) << ";\n";
                // The name has the device-test form that ForEachChosenTest splits, and with no
                // value attribute the browser posts a ticked box as "on", the value it looks for.
                // The NOMEDIA ending keeps the id of a test without media from matching the
                // caption that another test of the same device put in mediaArray.
                out << ">\n        <input type=checkbox name='" << Html(name + "-" + testName) << "' id='"
                    << Html(caption) << (needsMedia ? "'" : "NOMEDIA'");
                ++box;
                out << ">" << Html(test->GetAttributeValue(xmldef::caption)) << "</span><br>\n";
            }
            out << "    </div>\n";
        }
        out << "  </div>\n";
    }
    out << "</td></tr>\n</table>\n<script language=Javascript>\n";
    if (quillon) {
        // Stands outside any function, so it runs while the page loads; the blocks already exist
        // because the script follows the table.
        WriteAllBlocks(out, menu, true);
    } else {
        // The button's label in the other frame is the only record of the state: if it reads as
        // the translated "Expand", all blocks open, otherwise all close. Folding single blocks
        // with swap leaves the label as it is.
        out << "function expand_Collapse()\n{\n"
            << "  var label = " << top
            << "dataFrame.frames.customFrame.frames.buttonFrame.document.getElementById('expand_collapse');\n"
            << "  if (label.innerText == " << ScriptString(Tr("Expand")) << ") {\n"
            << "    label.innerText = " << ScriptString(Tr("Collapse")) << ";\n";
        WriteAllBlocks(out, menu, true);
        out << "  } else {\n"
            << "    label.innerText = " << ScriptString(Tr("Expand")) << ";\n";
        WriteAllBlocks(out, menu, false);
        out << "  }\n}\n";
    }
    out << "</script>\n";
    // Declared at the top level so that BeginTesting, written earlier in the page, finds
    // mediaArray when it is called.
    out << "<script language=Javascript>\n"
        << media.str() << "</script>\n"
        << "<input type=hidden name='modeLevel' value='" << Html(DiagVekServer::testMode) << "'>\n"
        << LeftOutForRemoteNotice(customTestOffer);
    return out.str();
}

bool JapaneseHelp() {
    // Either setting is enough, and the match is exact: "ja" counts, "ja-JP" does not.
    for (const std::string* language : {&DiagVekServer::Language, &quillonLanguage})
        if (*language == "ja" || *language == "JPN")
            return true;
    return false;
}

// The button calls submitTest, which checks just the field of the chosen run mode, waits for the
// parameter frame to store its edits if it has a saveParameters, and then calls BeginTesting in
// the tree's frame. If that saving fails, the test is not started.
std::string Controls() {
    const RememberedTestValues& remembered = CustomTestValues();
    std::ostringstream out;
    std::string numeric = Tr("Please only input numeric values");
    // In validate, "12abc" becomes NaN, differs from its text and gets the first alert. An empty
    // field becomes 0, which compares equal to the empty text, so the second check is the one that
    // stops it.
    out << "<script language=Javascript>\n"
        << "function validate(parameter)\n{\n"
        << "  var number = new Number(parameter);\n"
        << "  if (number != parameter) {\n    alert(" << ScriptString(numeric) << ");\n    return false;\n  }\n"
        << "  if (number <= 0) {\n    alert(" << ScriptString(numeric + " > 0") << ");\n    return false;\n  }\n"
        << "  return true;\n}\n"
        << "function submitTest()\n{\n"
        << "  var modes = document.customButtonsForm.runMode;\n"
        << "  for (var i = 0; i < modes.length; i++) {\n"
        << "    if (modes[i].value == 'loops' && modes[i].checked && "
           "!validate(document.customButtonsForm.testLoops.value))\n"
        << "      return false;\n"
        << "    if (modes[i].value == 'time' && modes[i].checked && "
           "!validate(document.customButtonsForm.totalTestTime.value))\n"
        << "      return false;\n"
        << "  }\n"
        << "  // The test starts once the parameter form's edits are stored.\n"
        << "  var parameters = " << top << "dataFrame.frames.parmFrame;\n"
        << "  var saved = parameters.saveParameters ? parameters.saveParameters() : Promise.resolve();\n"
        << "  saved.then(function() { " << top << "dataFrame.frames.customFrame.frames.testFrame.BeginTesting(); });\n"
        << "}\n"
        << "</script>\n";
    out << "<table width=100%><tr><td class='head'>" << Html(Tr("Custom Test")) << "</td></tr></table><hr>\n";
    out << "<table>\n<tr><td valign=top>\n<script language=Javascript>\n";
    // Writes checkAll and uncheckAll from one pattern. Both tick or clear device boxes as well as
    // test boxes, and set testsSelected for each element position of the form, check box or not.
    for (bool check : {true, false}) {
        out << "function " << (check ? "checkAll" : "uncheckAll") << "()\n{\n"
            << "  var form = " << testForm << ";\n"
            << "  for (var i = 0; i < form.elements.length; i++) {\n"
            << "    if (form.elements[i].type == 'checkbox' && form.elements[i].name != 'stopOnError')\n"
            << "      form.elements[i].checked = " << (check ? "true" : "false") << ";\n"
            << "    " << top << "headerFrame.testsSelected[i] = '" << (check ? "true" : "false") << "';\n"
            << "  }\n}\n";
    }
    out << "</script>\n";
    out << "<table><tr><td>" << Html(Tr("Select test(s) from the list and press \"Begin Testing\"."));
    if (!JapaneseHelp())
        out << "<br>" << Html(Tr("Select \"Check All\" to select all tests available."));
    out << "</td></tr></table>\n";
    // BeginTesting reads these inputs by position: 0 the loops button, 1 testLoops, 2 the time
    // button, 3 totalTestTime, 4 stopOnError. Adding or moving an input here means changing the
    // indices there. The run mode and both numbers come from the remembered values, while
    // stopOnError starts cleared each time.
    out << "<table>\n"
        << "<tr><td><input type=radio name='runMode' value='loops'" << (remembered.runMode == "loops" ? " checked" : "")
        << "> " << Html(Tr("Number of Loops")) << ":</td><td><input type=text name='testLoops' size=3 value='"
        << Html(remembered.testLoops) << "' maxlength=4></td></tr>\n"
        << "<tr><td><input type=radio name='runMode' value='time'" << (remembered.runMode == "time" ? " checked" : "")
        << "> " << Html(Tr("Total Test Time(minutes)"))
        << ":</td><td><input type=text  name='totalTestTime' maxlength=4 size=3 value='"
        << Html(remembered.totalTestTime) << "'></td></tr>\n"
        << "<tr><td><input type='checkbox' name='stopOnError'>" << Html(Tr("Stop on First Error")) << "</td></tr>\n"
        << "</table>\n";
    out << "<table>\n<tr><td>" << BuildButton(Html(Tr("Begin Testing")), "submitTest();", "") << "</td><td>";
    // Left out under Quillon, where the tree does not define expand_Collapse. The id is the one
    // that function looks up to read and change the label.
    if (!IsQuillonMode())
        out << BuildButton(Html(Tr("Expand")),
                           std::string(top) + "dataFrame.frames.customFrame.frames.testFrame.expand_Collapse()",
                           "expand_collapse");
    out << "</td></tr>\n<tr><td>" << BuildButton(Html(Tr("Check All")), "checkAll()", "") << "</td><td>"
        << BuildButton(Html(Tr("Uncheck All")), "uncheckAll()", "") << "</td></tr>\n</table>\n";
    out << "</td></tr></table>\n";
    return out.str();
}

}  // namespace

std::string SwapScript() {
    std::string script = "function swap(objct, image)\n{\n";
    // Under Quillon the function stays, with an empty body, because the tree's click handlers
    // still call it. Elsewhere it reads the inline style, which works on the first click because
    // OpenBlock writes display inline in the markup.
    if (!IsQuillonMode())
        script +=
            "  var block = document.getElementById(objct);\n"
            "  if (block.style.display != 'none') {\n"
            "    block.style.display = 'none';\n"
            "    block.style.visibility = 'hidden';\n"
            "    document.images[image].src = 'littlex.gif';\n"
            "  } else {\n"
            "    block.style.display = 'inline';\n"
            "    block.style.visibility = 'visible';\n"
            "    document.images[image].src = 'littledash.gif';\n"
            "  }\n";
    return script + "}\n";
}

RememberedTestValues& CustomTestValues() {
    // Created on the first call and then shared by page, controls and post. There is no lock here;
    // callers rely on the mutex held around the request.
    static RememberedTestValues values;
    return values;
}

int CustomTestContent(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // Comes before any text of the page is written.
    SetSavedScriptStatus(ecb, CustomTestValues());
    return WriteTagText(ecb, writer,
                        TakeRefusalAlert(CustomTestValues()) + TakeSavedScriptLine(CustomTestValues()) + TestTree());
}

int CustomButtons(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) { return WriteTagText(ecb, writer, Controls()); }
