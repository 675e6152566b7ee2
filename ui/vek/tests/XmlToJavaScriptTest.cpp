// XML replies as JavaScript statements: the worked example, array indexes and
// declarations, names, and literals that stay inside their script.
#include "ui/vek/XmlToJavaScript.h"

#include "testsupport/ProgramRun.h"
#include "testsupport/Requirements.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Each call writes to a fresh stream, so no case sees another's text. The defaults convert a
// top-level element: no prefix, index 0.
std::string Convert(const std::string& xml, const std::string& prefix = "", int index = 0) {
    std::ostringstream out;
    XmlToJavaScript(out, XmlObject(xml), prefix, index);
    return out.str();
}

// With an empty prefix the root is declared with var under its type, and everything below it hangs
// from that name by a dotted path. The device becomes element 0 of an array, while the structure
// is stored directly under its own name without an index.
TEST(XmlToJavaScript, TheIdentificationReply) {
    EXPECT_EQ(
        "var IDResult = new Array();\n"
        "IDResult.type = \"IDResult\";\n"
        "IDResult.percentComplete = \"100\";\n"
        "IDResult.device = new Array();\n"
        "IDResult.device[0] = new Array();\n"
        "IDResult.device[0].name = \"cpu 0\";\n"
        "IDResult.sysInfo = new Array();\n"
        "IDResult.sysInfo.name = \"sysInfo\";\n",
        Convert("<diagOutput type='IDResult' percentComplete='100'><device name='cpu 0'/>"
                "<structure name='sysInfo'/></diagOutput>"));
}

// The expected scripts pin how the index works: it counts the members that become array elements,
// and the array itself is declared only at index 0. In the third case a takes 0, the property and
// the structure take none, and b takes 1, so r.b[1] is assigned with no line for r.b. A nonempty
// prefix drops the var and is put before the name with a dot.
TEST(XmlToJavaScript, IndexesDeclarationsAndNames) {
    struct Case {
        const char* what;
        const char* xml;
        const char* prefix;
        int index;
        const char* script;
    } cases[] = {
        {"array members share one declaration", "<r name='r'><item/><item/></r>", "", 0,
         "var r = new Array();\nr.name = \"r\";\nr.item = new Array();\nr.item[0] = new Array();\nr.item[1] = new "
         "Array();\n"},
        {"a first member above index 0 gets no declaration", "<r name='r'><other/><item/></r>", "", 0,
         "var r = new Array();\nr.name = \"r\";\nr.other = new Array();\nr.other[0] = new Array();\nr.item[1] = new "
         "Array();\n"},
        {"structures and properties keep the index",
         "<r name='r'><a/><property name='p'/><structure name='s'/><b/></r>", "", 0,
         "var r = new Array();\nr.name = \"r\";\nr.a = new Array();\nr.a[0] = new Array();\nr.p = new "
         "Array();\nr.p.name = \"p\";\n"
         "r.s = new Array();\nr.s.name = \"s\";\nr.b[1] = new Array();\n"},
        {"a named device is still a member", "<device name='disk 1'/>", "x", 0,
         "x.device = new Array();\nx.device[0] = new Array();\nx.device[0].name = \"disk 1\";\n"},
        {"a device's tag keeps its case", "<DEVICE name='d'/>", "x", 2,
         "x.DEVICE[2] = new Array();\nx.DEVICE[2].name = \"d\";\n"},
        {"a nameless element under its converted tag", "<my-tag/>", "p", 0,
         "p.my_tag = new Array();\np.my_tag[0] = new Array();\n"},
        {"a top-level member is no var", "<list/>", "", 0, "list = new Array();\nlist[0] = new Array();\n"},
        {"diagOutput takes its type as name", "<DIAGOUTPUT type='Exec Result' name='n'>text</DIAGOUTPUT>", "", 0,
         "var Exec_Result = new Array();\nExec_Result.type = \"Exec Result\";\nExec_Result.name = \"n\";\n"
         "Exec_Result.content = \"text\";\n"},
        {"names and attribute names are made identifiers", "<s name='class' a-b='1'/>", "t", 0,
         "t._class = new Array();\nt._class.name = \"class\";\nt._class.a_b = \"1\";\n"},
        {"a name that begins with a digit", "<s name='2nd'/>", "t", 0,
         "t._2nd = new Array();\nt._2nd.name = \"2nd\";\n"},
    };
    // The what text is printed on failure, since the loop gives all cases the same source line.
    for (const Case& c : cases)
        EXPECT_EQ(c.script, Convert(c.xml, c.prefix, c.index)) << c.what;
}

// The element is filled through its setters, so the raw quotes, line breaks and angle brackets
// reach the converter without passing through the XML parser.
TEST(XmlToJavaScript, LiteralsCannotLeaveTheirStringOrTheScript) {
    // Values from SMBIOS strings, device names and URLs hold anything.
    XmlObject element;
    element.SetTag("e");
    element.SetAttribute("name", "d");
    // A less-than sign must come out as \x3c, because an HTML parser ends a script element at its
    // closing tag even inside a JavaScript string. The interpreter turns the escape back into the
    // same character, so the value is unchanged.
    element.SetAttribute("v", "say \"hi\" \\ </script><b>");
    // A raw CR or LF would end a quoted literal with a syntax error, hence the \r and \n in the
    // expected text.
    element.SetContent("line\r\nnext <!--");
    std::ostringstream out;
    XmlToJavaScript(out, element, "", 0);
    EXPECT_EQ(
        "var d = new Array();\n"
        "d.name = \"d\";\n"
        "d.v = \"say \\\"hi\\\" \\\\ \\x3c/script>\\x3cb>\";\n"
        "d.content = \"line\\r\\nnext \\x3c!--\";\n",
        out.str());
}

// U+2028 and U+2029 are line terminators in JavaScript, and older interpreters reject them inside
// a quoted literal. Only their complete three-byte UTF-8 sequences are replaced; the neighbouring
// U+2027 and a sequence cut after two bytes pass through as they are.
TEST(XmlToJavaScript, LineSeparatorsAreEscapedAndOtherTextStays) {
    // The first text is split into pieces because a C++ hex escape takes every hex digit that
    // follows: \xA8 directly before b would be read as one longer escape.
    struct Case {
        const char* text;
        const char* literal;
    } cases[] = {
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         "a\\u2028b\\u2029c"},
        {"\xE2\x80\xA7 \xE2\x80", "\xE2\x80\xA7 \xE2\x80"},  // other characters, a cut sequence
        {"it's", "it\\'s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JavaScriptStringText(c.text), c.literal) << c.literal;
}

// The JavaScript interpreter of this machine, when there is one.
std::string FindNode() {
    // An unset PATH becomes an empty text, for which the loop still runs once and tries "/node".
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    // The test is <= so that an empty last entry still gets its turn. For "/usr/bin:/bin", 13
    // characters long, at is 0 and colon 8, then at is 9 and colon 13, and at 14 the loop ends.
    for (std::string::size_type at = 0; at <= rest.size();) {
        std::string::size_type colon = std::min(rest.find(':', at), rest.size());
        std::string candidate = rest.substr(at, colon - at) + "/node";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = colon + 1;
    }
    return std::string();
}

// Checks the escaping by its effect: whatever form the literals take, the interpreter must give
// back exactly the bytes that went in.
TEST(XmlToJavaScript, AnInterpreterReadsTheValuesBack) {
    std::string node = FindNode();
    if (node.empty())
        SKIP_FOR_WANT_OF("node", "no node on PATH");
    ScratchDir scratch;
    // One value joins both quote kinds, a backslash, a closing tag, CR LF and a tab, and it is
    // used both as an attribute and as content.
    const std::string value = "say \"hi\" \\ </script><b>\r\n\t' end";
    XmlObject element;
    element.SetTag("diagOutput");
    element.SetAttribute("type", "Reply");
    element.SetAttribute("v", value);
    XmlObject item;
    item.SetTag("item");
    item.SetContent(value);
    element.AddObject(item);
    std::ostringstream script;
    XmlToJavaScript(script, element, "", 0);
    // Its output assigns list without var, which works because the file runs as non-strict code,
    // where such an assignment creates a global.
    XmlToJavaScript(script, XmlObject("<list/>"), "", 0);
    // The value holds no '|', so the joined output can be compared as a whole; write adds no
    // newline. The final 1 is the length of list after list[0] was set.
    script << "process.stdout.write([Reply.v, Reply.item[0].content, list.length].join('|'));\n";
    EXPECT_EQ(std::string::npos, script.str().find("</")) << "nothing can close the page's script element";
    std::string file = scratch.Write("reply.js", script.str());

    ChildResult result = RunChild(node, {"node", file}, scratch.path, {}, scratch.path);
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ(value + "|" + value + "|1", result.out);
}

TEST(MakeJavaScriptName, ReservedWordsDigitsAndOtherCharacters) {
    const char* reserved[] = {
        "break",   "case",     "catch",     "continue", "default",      "delete",     "do",        "else",
        "finally", "for",      "function",  "if",       "in",           "instanceof", "new",       "return",
        "switch",  "this",     "throw",     "try",      "typeof",       "var",        "void",      "while",
        "with",    "abstract", "boolean",   "byte",     "char",         "class",      "const",     "debugger",
        "double",  "enum",     "export",    "extends",  "final",        "float",      "goto",      "implements",
        "import",  "int",      "interface", "long",     "native",       "package",    "private",   "protected",
        "public",  "short",    "static",    "super",    "synchronized", "throws",     "transient", "volatile",
    };
    // Guards the table itself, so that a word lost in an edit is noticed.
    EXPECT_EQ(56u, sizeof reserved / sizeof reserved[0]);
    for (const char* word : reserved)
        EXPECT_EQ(std::string("_") + word, MakeJavaScriptName(word)) << word;

    // Reserved words match as a whole and in either case: "CLASS" gets the underscore, "classes"
    // does not, and "in-1" becomes "in_1" without one. Each byte outside the name characters gives
    // one underscore, so "\xe9t\xe9" becomes "_t_". An empty text stays empty.
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {
        {"class", "_class"},  {"CLASS", "_CLASS"},  {"2nd", "_2nd"},        {"a-b c", "a_b_c"},
        {"null", "null"},     {"true", "true"},     {"false", "false"},     {"", ""},
        {"cpu 0", "cpu_0"},   {"let", "let"},       {"in-1", "in_1"},       {"9", "_9"},
        {"\xe9t\xe9", "_t_"}, {"name_2", "name_2"}, {"classes", "classes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.name, MakeJavaScriptName(c.text)) << c.text;

    // Covers all byte values. Where char is signed, 128 to 255 arrive as negative numbers, and
    // these must be refused as well.
    for (int c = 0; c < 256; ++c) {
        char ch = static_cast<char>(c);
        bool expected = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
        EXPECT_EQ(expected, IsJavaScriptNameChar(ch)) << c;
    }
}

}  // namespace
