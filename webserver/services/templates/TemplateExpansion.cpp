// Expanding one template: text is copied, markup is replaced by what it
// stands for (a tag's output, a parameter, a translation, an included
// file), and whatever was written into a tag file or named as a file is
// expanded again in its place. Every form of the text gets the page token
// as a hidden field before its end tag, and every address of this server
// with a query that the text holds (a link's, a frame's, one a script
// builds) gets it as its first query field, so that no page or script has
// to carry it by hand.
#include "webserver/services/templates/BufferedStream.h"
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/services/templates/PageTemplates.h"
#include "webserver/core/PoolText.h"
#include "webserver/os/OSPathRoot.h"
#include "webserver/http/RequestSource.h"
#include "webserver/http/RequestText.h"
#include "webserver/services/templates/TemplateFiles.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

const char* const tag = "expand";

// What one template's expansion keeps across its tokens.
struct Expansion {
    EXTENSION_CONTROL_BLOCK* ecb;
    HTTPRequest* request;
    const char* path;
    const TagEntry* table;
    BufferedStream* out;
    int* flags;
    int argument;
    bool skipping;
    std::string block;  // the name of the translated block
    int result;
    // The hidden field of the page token, made at the first form's end
    // (empty where the request has no token).
    bool tokenFieldMade = false;
    std::string token;
    std::string tokenField;
    // The form open now names another server as its address.
    bool formLeavesServer = false;
};

// One markup: the text after "<!" without the final ">", and what its
// handling decided.
struct Markup {
    const char* token;
    int tokenLength;
    std::string text;
    bool lookup;
    bool expanded;
    bool search;
    std::string name;  // of the tag to look up
};

bool Traced() { return DebugCategoryEnabled(DebugForm) != 0; }

const size_t formEndLength = sizeof "</form" - 1;

// The position of the next form's start or end tag in the text from `at`,
// letter case aside, or npos; `end` tells which.
size_t FormTagAt(const std::string& text, size_t at, bool& end) {
    for (; (at = text.find('<', at)) != std::string::npos; ++at) {
        end = text.compare(at + 1, 1, "/") == 0;
        size_t name = at + (end ? 2 : 1);
        if (text.size() > name + 4 && strncasecmp(text.c_str() + name, "form", 4) == 0 &&
            std::strchr("> \t\r\n", text[name + 4]))
            return at;
    }
    return std::string::npos;
}

// The request's page token and its form's hidden field, made once for the
// expansion (empty where the request has no token).
void MakeTokenField(Expansion& x) {
    char token[64] = "";
    if (PageTokenOf(x.request, token)) {
        x.token = token;
        x.tokenField = std::string("<input type=\"hidden\" name=\"") + PageTokenField + "\" value=\"" + token + "\">";
    }
    x.tokenFieldMade = true;
}

// The page token's hidden field goes in before each form's end tag, unless
// the form's start tag names an address of another server (the token is
// only ever sent to this one).
void CarryPageToken(Expansion& x, std::string& text) {
    bool end = false;
    for (size_t at = FormTagAt(text, 0, end); at != std::string::npos; at = FormTagAt(text, at + 1, end)) {
        if (!end) {
            size_t close = text.find('>', at);
            std::string start = text.substr(at, close == std::string::npos ? std::string::npos : close - at);
            x.formLeavesServer = start.find("//") != std::string::npos;
            continue;
        }
        if (x.formLeavesServer) {
            x.formLeavesServer = false;
            continue;
        }
        if (!x.tokenFieldMade)
            MakeTokenField(x);
        text.insert(at, x.tokenField);
        at += x.tokenField.size();
    }
}

// The start of the address that ends at `at` (its "?"): the text back to a
// quote, a blank or a sign that ends an attribute's name or a script's
// term, so that "'status.htm?x=", "location + '?x=" and "href=exit.htm?x="
// all give the address their query belongs to.
size_t AddressStart(const std::string& text, size_t at) {
    while (at > 0 && !std::strchr("'\"` \t\r\n=(<>+,;", text[at - 1]))
        --at;
    return at;
}

// Whether `at` (a "?") begins a query of a field, "?name=", as an acting
// address has ("?queryLeftOut", a script's test of its own address, and
// a "?" in prose are none).
bool QueryFieldAt(const std::string& text, size_t at) {
    size_t name = at + 1;
    size_t end = name;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
        ++end;
    return end > name && end < text.size() && text[end] == '=' && !std::isdigit(static_cast<unsigned char>(text[name]));
}

// The page token goes in as the first field of the query of every address
// in the text whose query names a field, unless the address names another
// server or a scheme ("//", "https:"): the token is only ever
// sent to this server, and a script that adds a query to its own page's
// address or to a page name it holds gets it too. An address that already
// carries it is left as it is.
void CarryPageTokenInAddresses(Expansion& x, std::string& text) {
    static const std::string carried = std::string("?") + PageTokenField + "=";
    for (size_t at = text.find('?'); at != std::string::npos; at = text.find('?', at + 1)) {
        if (!QueryFieldAt(text, at) || text.compare(at, carried.size(), carried) == 0)
            continue;
        size_t start = AddressStart(text, at);
        if (text.find_first_of(":", start) < at || text.compare(start, 2, "//") == 0)
            continue;
        if (!x.tokenFieldMade)
            MakeTokenField(x);
        if (x.token.empty())
            return;
        std::string field = std::string(PageTokenField) + "=" + x.token + "&";
        text.insert(at + 1, field);
        at += field.size();
    }
}

// The end of a text that goes on in the next piece, when it could be the
// start of a form's end tag or of an address with a query: taken off the
// text, to go before the next piece.
std::string HeldFormEnd(std::string& text) {
    size_t from = text.size() > formEndLength ? text.size() - formEndLength : 0;
    size_t at = text.find('<', from);
    size_t query = text.rfind('?');
    const size_t longestField = 64;
    if (query != std::string::npos && text.size() - query < longestField)
        at = std::min(at, AddressStart(text, query));
    if (at == std::string::npos || at == 0)
        return "";
    std::string held = text.substr(at);
    text.erase(at);
    return held;
}

// A row name matches when it begins with the tag name, case ignored.
bool RowMatches(const char* rowName, const std::string& name) {
    return rowName && std::strlen(rowName) >= name.size() && strncasecmp(rowName, name.c_str(), name.size()) == 0;
}

// Closes the request's tag file on every way out of a handler call.
class TagFileGuard {
public:
    explicit TagFileGuard(HTTPRequest* request) : request_(request) {}
    TagFileGuard(const TagFileGuard&) = delete;
    TagFileGuard& operator=(const TagFileGuard&) = delete;
    ~TagFileGuard() {
        if (request_)
            CloseTagFile(request_);
    }
    // Closes it now: true when the tag file was written whole.
    bool Close() {
        HTTPRequest* request = request_;
        request_ = nullptr;
        return CloseTagFile(request) == 0;
    }

private:
    HTTPRequest* request_;
};

// Writes the text into a new tag file that is then expanded without the
// template search.
void WriteIntoTagFile(Expansion& x, Markup& m, const std::string& text) {
    if (CreateTagFile(x.request) != 0)
        return;
    TagFileGuard guard(x.request);
    WriteStreamBytes(x.request->TagStream, text.data(), text.size());
    if (guard.Close()) {
        m.expanded = true;
        m.search = false;
    }
}

// Splits "/ext/rest" into the extension name and the rest; a name without
// a second "/" stays whole.
void SplitExtension(const std::string& text, std::string* extension, std::string* rest) {
    extension->clear();
    *rest = text;
    if (text.empty() || text[0] != '/')
        return;
    size_t slash = text.find('/', 1);
    if (slash == std::string::npos)
        return;
    *extension = text.substr(0, slash);
    *rest = text.substr(slash + 1);
}

void SetTagArgument(HTTPRequest* request, const char* text) {
    if (text)
        ReplaceRequestText(request, &request->TagArgument, text, tag, __LINE__);
    else
        FreeAndClear(&request->TagArgument, tag, __LINE__);
}

// "<!.Name>", "<!.Name=argument>", "<!./ext/Name...>".
void TagMarkup(Expansion& x, Markup& m) {
    m.lookup = true;
    std::string extension, rest;
    SplitExtension(m.text.substr(1), &extension, &rest);
    size_t equals = rest.find('=');
    m.name = rest.substr(0, equals);
    SetTagArgument(x.request, equals == std::string::npos ? nullptr : rest.c_str() + equals + 1);
    if (extension.empty())
        return;
    unsigned port = RemoteLookupDefaultPort;
    int known = 0;
    if (TzkWexoIsLocalExtension(x.request, extension.c_str(), &port, &known))
        return;
    RemoteTemplateLookup(x.request, "/Proxy/LookupTag", extension.c_str(), rest.c_str(), port);
    if (x.request->TagStatus == 200)
        m.expanded = true;
}

// "<!#file>": the extension's file, found through the template search.
void IncludeMarkup(Expansion& x, Markup& m) {
    std::string file = m.text.substr(1);
    for (char& c : file)
        if (c == '\\')
            c = '/';
    // Tag output can carry this markup: nothing above the extension's files.
    if (!OSRelativePathStaysBelow(file) || !x.request->Extension)
        return;
    std::string path = std::string(x.request->Extension->UrlBase) + "/" + file;
    if (!SetIncludeFile(x.request, path.c_str()))
        return;
    m.expanded = true;
    if (Traced())
        TzkWexoDebugPrint("%s[%d]: include '%s'\n", "ParseHtmlForm", x.request->Socket, path.c_str());
}

// "<!^Param>", "<!^Param=default>": the parameter's value as text of the
// page, so that markup in it is never run.
void ParameterMarkup(Expansion& x, Markup& m) {
    if (m.text.size() - 1 > static_cast<size_t>(MarkupArgumentMost))
        return;
    std::string rest = m.text.substr(1);
    size_t equals = rest.find('=');
    std::string key = rest.substr(0, equals) + "=";
    const char* value = LookupParameter(x.ecb, key.c_str());
    if (value) {
        std::string cut(value, std::strcspn(value, "&\r\n"));
        WriteIntoTagFile(x, m, HtmlEscape(cut.c_str()));
    } else if (equals != std::string::npos) {
        WriteIntoTagFile(x, m, rest.substr(equals + 1));
    }
}

// Writes the translation into a new tag file; true when one was found.
bool TranslateInto(Expansion& x, Markup& m, const char* fileDirectory, const char* extension, const std::string& name) {
    if (CreateTagFile(x.request) != 0)
        return false;
    TagFileGuard guard(x.request);
    int found = LookUpTranslation(x.ecb, WriteTagFile, fileDirectory, x.path, extension, name.c_str());
    if (!guard.Close() || !found)
        return false;
    m.expanded = true;
    m.search = false;
    return true;
}

// "<!=Name>", "<!=/ext/Name>", "<!=Name=file>": the translation in place of
// the text up to "<!/Name>".
void TranslationMarkup(Expansion& x, Markup& m) {
    if (!x.request->Language || !*x.request->Language)
        return;
    std::string extension, rest;
    SplitExtension(m.text.substr(1), &extension, &rest);
    if (Traced())
        TzkWexoDebugPrint("%s[%d]: translate '%s'\n", "ParseHtmlForm", x.request->Socket, m.text.c_str() + 1);
    if (extension.empty()) {
        if (m.text.size() - 1 > static_cast<size_t>(MarkupArgumentMost))
            return;
        x.block = rest.substr(0, rest.find('='));
        const char* directory = x.request->Extension ? x.request->Extension->UrlBase : "";
        if (TranslateInto(x, m, directory, nullptr, rest))
            x.skipping = true;
        return;
    }
    unsigned port = RemoteLookupDefaultPort;
    int known = 0;
    WEXOIsapiReference* local = TzkWexoIsLocalExtension(x.request, extension.c_str(), &port, &known);
    x.block = rest.substr(0, rest.find('='));
    if (local) {
        if (TranslateInto(x, m, local->UrlBase, extension.c_str(), rest))
            x.skipping = true;
        return;
    }
    RemoteTemplateLookup(x.request, "/Proxy/TranslateTag", extension.c_str(), rest.c_str(), port);
    if (x.request->TagStatus == 200) {
        x.skipping = true;
        m.expanded = true;
    }
}

// "<!/Name>": ends the translated block of that name.
void BlockEndMarkup(Expansion& x, Markup& m) {
    std::string name = m.text.substr(1);
    if (x.skipping && !x.block.empty() && SameTextIgnoringCase(name.c_str(), x.block.c_str())) {
        x.skipping = false;
        x.block.clear();
    }
}

// Any other markup ("<!DOCTYPE ...>", comments): copied, then looked up.
void OtherMarkup(Expansion& x, Markup& m) {
    WriteStreamBytes(x.out, m.token, static_cast<size_t>(m.tokenLength));
    m.lookup = true;
    m.name = m.text;
}

struct MarkupRow {
    char Mark;
    bool WhileSkipping;  // handled inside a translated block too
    void (*Handle)(Expansion& x, Markup& m);
};
const MarkupRow markupRows[] = {
    {'.', false, TagMarkup},         {'#', false, IncludeMarkup}, {'^', false, ParameterMarkup},
    {'=', false, TranslationMarkup}, {'/', true, BlockEndMarkup},
};

// Calls the handler of a matching row in a new tag file; false when no
// row of the table matches or no tag file could be had.
bool RunTableTag(Expansion& x, Markup& m, const TagEntry* table, const char* kind) {
    for (const TagEntry* row = table; row && row->Name; ++row) {
        if (!RowMatches(row->Name, m.name))
            continue;
        // A tag met while a handler writes its tag file is not expanded.
        if (CreateTagFile(x.request) != 0)
            return false;
        if (Traced())
            TzkWexoDebugPrint("%s[%d]: %sTag '%s'\n", "ParseHtmlForm", x.request->Socket, kind, row->Name);
        TagFileGuard guard(x.request);
        *x.flags |= row->Handler ? row->Handler(x.ecb, WriteTagFile, x.argument) : 0;
        m.expanded = guard.Close();
        m.search = false;
        return true;
    }
    return false;
}

// The form tags (newest first), the extension's table, then the server's.
void LookUpTag(Expansion& x, Markup& m) {
    if (Traced())
        TzkWexoDebugPrint("%s[%d]: tag '%s'\n", "ParseHtmlForm", x.request->Socket, m.name.c_str());
    for (FormTag* t = x.request->FormTags; t; t = t->Next) {
        if (!RowMatches(t->Name, m.name) || CreateTagFile(x.request) != 0)
            continue;
        if (Traced())
            TzkWexoDebugPrint("%s[%d]: tagStack '%s'\n", "ParseHtmlForm", x.request->Socket, t->Name);
        TagFileGuard guard(x.request);
        WriteTagFile(x.ecb, "%s", t->Value ? t->Value : "");
        *x.flags |= 1;
        m.expanded = guard.Close();
        m.search = false;
        return;
    }
    if (RunTableTag(x, m, x.table, "user"))
        return;
    RunTableTag(x, m, SystemTagTable, "system");
}

void HandleMarkup(Expansion& x, const char* token, int length) {
    Markup m{token, length, std::string(token + 2, static_cast<size_t>(length - 3)), false, false, true, ""};
    char mark = m.text.empty() ? '\0' : m.text[0];
    const MarkupRow* row = nullptr;
    for (const MarkupRow& candidate : markupRows)
        if (candidate.Mark == mark)
            row = &candidate;
    if (x.skipping && !(row && row->WhileSkipping))
        return;
    if (row)
        row->Handle(x, m);
    else
        OtherMarkup(x, m);
    if (m.lookup && !m.expanded)
        LookUpTag(x, m);
    if (!m.expanded || !x.request->IncludeFile)
        return;
    std::string include = x.request->IncludeFile;
    x.result = TzkWexoProcessHtmlForm(x.ecb, HSE_REQ_SEND_AS_FORM, m.search ? 1 : 0, include.c_str(), x.table, x.out,
                                      x.flags, x.argument);
}

}  // namespace

int ParseHtmlForm(EXTENSION_CONTROL_BLOCK* ecb, const char* path, const TagEntry* table, BufferedStream* out,
                  int* flags, int argument) {
    HTTPRequest* request = ecb ? static_cast<HTTPRequest*>(ecb->ConnID) : nullptr;
    if (!request || !path || !out)
        return 0;
    int ownFlags = 0;
    Expansion x{ecb, request, path, table, out, flags ? flags : &ownFlags, argument, false, "", 0, false, "", "", false};
    BufferedStream* tagText = TakeTagText(request, path);
    StreamGuard in(tagText ? tagText : OpenTemplate(request, path));
    // Every token that does not begin with "<!" is text: the text up to the
    // next "<!" is read and goes out in one piece.
    std::string text;
    char token[TokenBufferSize];
    for (;;) {
        size_t before = text.size();
        ReadText(in.stream, &text);
        if (x.skipping)
            text.resize(before);
        int length = ReadToken(in.stream, token, sizeof token);
        bool markup = length >= 3 && token[0] == '<' && token[1] == '!' && token[length - 1] == '>';
        if (length > 0 && !markup) {
            if (!x.skipping)
                text.append(token, static_cast<size_t>(length));
            if (text.size() < StreamBufferSize)
                continue;
        }
        std::string held = length > 0 && !markup ? HeldFormEnd(text) : std::string();
        CarryPageToken(x, text);
        CarryPageTokenInAddresses(x, text);
        WriteStreamBytes(out, text.data(), text.size());
        text = held;
        if (length <= 0)
            break;
        if (markup)
            HandleMarkup(x, token, length);
    }
    return x.result;
}
