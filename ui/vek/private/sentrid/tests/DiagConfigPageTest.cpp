// The engine configuration page: the libraries and scripts it offers, the
// file a save writes (and what it keeps of the current one), and bad
// input refused with the file left as it was.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"
#include "ui/vek/private/sentrid/tests/FakeDiagRequest.h"

#include "testsupport/webserver/CapturingWriter.h"
#include "ui/vek/private/sentrid/pages/DiagConfigPage.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using diagtest::DiagProgram;
using diagtest::FakeRequest;
using diagtest::ReadFile;

// Host and Origin name the same host and port, so the two posts sent through the dispatch at the
// end come as from the page's own site.
const std::vector<std::string> sameOrigin = {"Host: 127.0.0.1:2381", "Origin: https://127.0.0.1:2381"};

using diagtest::FormEncoded;
using diagtest::Has;

// The body of a post as the page's form sends it, with tc and device left empty. The three values
// are encoded because they can carry '=', '&', quotes and '<', which would otherwise end or split
// a field.
std::string Form(const std::string& threads, const std::string& script, const std::string& configXML) {
    return "tc=&foundScripts=" + FormEncoded(script) + "&threads=" + FormEncoded(threads) +
           "&device=&configXML=" + FormEncoded(configXML);
}

class DiagConfigPage : public ::testing::Test {
protected:
    // Must stay declared before program, whose initializer takes its path from it: members are
    // initialized in the order of their declaration.
    ScratchDir scratch;
    DiagProgram program{scratch.File("program")};

    void SetUp() override {
        // Two names are libraries that the page offers, libcheckram.so and checkdisk.dll. Three
        // are near misses: a version after the suffix, a suffix in capitals, and the lib prefix on
        // a .dll. Then come one script and one file that is neither. Each holds only an "x", so
        // nothing but the name can tell them apart.
        for (const char* name : {"libcheckram.so", "checkdisk.dll", "libcheckx.so.1", "libcheckup.SO",
                                 "libcheckdisk.dll", "q.src.xml", "notes.txt"})
            std::ofstream(program.path + "/" + name) << "x";
    }
    std::string File() const { return ReadFile(program.path + "/diagconfig.xml"); }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is on disk before the next call reads it.
    void WriteFile(const std::string& text) const { std::ofstream(program.path + "/diagconfig.xml") << text; }
};

TEST_F(DiagConfigPage, ThePageListsTheLibrariesAndTheScripts) {
    // The captured text outlives a call, so what an earlier page left must go first.
    CapturedPage().clear();
    ASSERT_EQ(DiagConfig(nullptr, CapturingWriter, 0), 1);
    std::string page = CapturedPage();
    EXPECT_TRUE(Has(page, "<option name='libcheckram.so' value='libcheckram.so'>libcheckram.so</option>"));
    EXPECT_TRUE(Has(page, "<option name='checkdisk.dll' value='checkdisk.dll'>checkdisk.dll</option>"));
    // Searched for in the whole page, not only in options. The offered checkdisk.dll cannot match
    // here, as the name looked for is the longer libcheckdisk.dll.
    for (const char* absent : {"libcheckx.so.1", "libcheckup.SO", "libcheckdisk.dll", "notes.txt"})
        EXPECT_FALSE(Has(page, absent)) << absent;
    std::string::size_type none = page.find("<option name='default' value='0' selected>None</option>");
    std::string::size_type script = page.find("<option name='q.src.xml' value='q.src.xml'>q.src.xml</option>");
    ASSERT_NE(none, std::string::npos) << page;
    // This alone would also hold for a script that is not listed, because npos is the largest
    // value; the next check rules that out.
    EXPECT_GT(script, none);
    EXPECT_NE(script, std::string::npos);
    EXPECT_TRUE(Has(page, "onclick='getParameters(window.document.diagconfig.tc.value)'"));
    EXPECT_TRUE(Has(page, "<input type='text' name='threads' size=1 value='4'>"));
    EXPECT_TRUE(Has(page, "<input type='hidden' name='configXML' value=''>"));
    EXPECT_TRUE(Has(page, "onClick='buildConfigFile()'"));
}

// Compares the whole file, so the order counts too: DiagRun, the script if one was chosen, the
// posted elements, then the kept ones in their former order. In the station's case the old tc with
// load='0' gives way to the posted one, while mode, logDirectory, refresh and factory stay.
TEST_F(DiagConfigPage, ASaveWritesOneLineAndKeepsWhatThePageDoesNotShow) {
    const std::string tc = "<tc name='libcheckram.so' load='1' debug='0' factory='1' />";
    struct Case {
        const char* what;
        const char* before;  // the current file (null: none)
        std::string form;
        std::string after;
    } cases[] = {
        {"script and library", nullptr, Form("2", "q.src.xml", tc),
         "<diagConfig><DiagRun threads='2' /><src name='q.src.xml' />" + tc + "</diagConfig>"},
        {"None posts 0: no script", nullptr, Form("4", "0", tc),
         "<diagConfig><DiagRun threads='4' />" + tc + "</diagConfig>"},
        {"none: no script, no library", nullptr, Form("12", "none", ""),
         "<diagConfig><DiagRun threads='12' /></diagConfig>"},
        {"the station's settings are kept",
         "<diagConfig><tc name='libcheckram.so' load='0'/><mode surveyOnly='1' envior='factory'/>"
         "<logDirectory name='logs/'/><refresh rate='500'/><factory><screen width='640' height='480'/></factory>"
         "</diagConfig>",
         Form("2", "0", tc),
         "<diagConfig><DiagRun threads='2' />" + tc +
             "<mode surveyOnly='1' envior='factory'/><logDirectory name='logs/'/><refresh rate='500'/>"
             "<factory><screen width='640' height='480'/></factory></diagConfig>"},
        {"posted elements win", "<diagConfig><logDirectory name='old/'/></diagConfig>",
         Form("2", "0", "<logDirectory name='new/'/>"),
         "<diagConfig><DiagRun threads='2' /><logDirectory name='new/'/></diagConfig>"},
    };
    for (const Case& c : cases) {
        // Without this, a case with no current file would start from the file that the case before
        // it saved.
        std::filesystem::remove(program.path + "/diagconfig.xml");
        if (c.before)
            WriteFile(c.before);
        DiagConfigPost(c.form);
        EXPECT_EQ(File(), c.after) << c.what;
    }
}

// A script whose file name carries quotes, '<' or '&' is saved as that
// name: the file parses and names the script.
TEST_F(DiagConfigPage, AScriptNameWithMarkupCharactersIsSavedAsIs) {
    // The last name, put unescaped into a single-quoted attribute, would close src and open a tc
    // element of its own. The file of one round stays for the next, so finding exactly one src
    // also shows that a save replaces the former script.
    for (const std::string script :
         {"it's.src.xml", "say \"x\".src.xml", "a<b>&c.src.xml", "x' ><tc name='y.src.xml"}) {
        // The script has to exist before the post, since a save refuses a name that it does not
        // find, as with missing.src.xml below.
        std::ofstream(program.path + "/" + script) << "x";
        DiagConfigPost(Form("2", script, ""));
        XmlObject saved(File());
        std::vector<XmlObject*> sources = saved.FindObjects(xmldef::src);
        ASSERT_EQ(sources.size(), 1u) << File();
        EXPECT_EQ(sources[0]->GetAttributeValue(xmldef::name), script) << File();
        // DiagRun and src; a third element would mean that part of the name was read as markup.
        EXPECT_EQ(saved.GetNumberOfObjects(), 2u) << File();
    }
}

TEST_F(DiagConfigPage, BadInputIsRefusedAndTheFileStays) {
    const std::string tc = "<tc name='libcheckram.so' load='1'/>";
    // Each form spoils one field and keeps the others valid, so the error can only come from the
    // field named beside it. "</diagConfig><diagConfig>" is there because it would balance if it
    // were simply pasted between the file's outer tags.
    struct Case {
        std::string form;
        const char* field;
    } cases[] = {
        {Form("2a", "0", tc), "threads"},
        {Form("", "0", tc), "threads"},
        {Form("-1", "0", tc), "threads"},
        {Form("2", "missing.src.xml", tc), "foundScripts"},
        {Form("2", "notes.txt", tc), "foundScripts"},
        {Form("2", "0", "<tc name='libcheckother.so' load='1'/>"), "configXML"},
        {Form("2", "0", "<tc name='libcheckx.so.1' load='1'/>"), "configXML"},
        {Form("2", "0", "<tc name='libcheckram.so' load='2'/>"), "configXML"},
        {Form("2", "0", "<tc name='libcheckram.so' loud='1'/>"), "configXML"},
        {Form("2", "0", "<tc name='libcheckram.so'>text</tc>"), "configXML"},
        {Form("2", "0", "<bogus/>"), "configXML"},
        {Form("2", "0", "<tc name='libcheckram.so'"), "configXML"},
        {Form("2", "0", "</diagConfig><diagConfig>"), "configXML"},
        {Form("2", "0", tc + "text"), "configXML"},
        {Form("2", "0", "<mode envior='elsewhere'/>"), "configXML"},
        {Form("2", "0", "<refresh rate='1;x'/>"), "configXML"},
        {Form("2", "0", "<factory><screen width='x'/></factory>"), "configXML"},
    };
    const std::string before = "<diagConfig><tc name='libcheckram.so' load='1'/></diagConfig>";
    for (const Case& c : cases) {
        WriteFile(before);
        try {
            DiagConfigPost(c.form);
            // Reached only if the post did not throw; the failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << c.form << " was taken";
        } catch (const JvrError& error) {
            // rfind from position 0 can match only at the start, so the details must begin with
            // the field's name.
            EXPECT_EQ(error.GetDetails().rfind(c.field, 0), 0u) << c.form << ": " << error.GetDetails();
        }
        EXPECT_EQ(File(), before) << c.form;
    }

    // Through the dispatch, for the administrator: the error page names the
    // field.
    FakeRequest post("POST", "/diagconfig.htm", Form("x", "0", tc), sameOrigin);
    post.AsAdministrator().Run();
    EXPECT_TRUE(Has(post.Page().text, "threads")) << post.Page().text;
    EXPECT_EQ(File(), before);
    // The same request with a valid thread count is saved, which shows that the one before was
    // refused for its value and not for its rights or headers. The posted tc equals the current
    // one and appears once, not twice.
    FakeRequest good("POST", "/diagconfig.htm", Form("3", "0", tc), sameOrigin);
    good.AsAdministrator().Run();
    EXPECT_EQ(File(), "<diagConfig><DiagRun threads='3' />" + tc + "</diagConfig>");
}

}  // namespace
