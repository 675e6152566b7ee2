// The debug tags of the server's own debug pages: the debug file and the
// event log as ring files, the memory pools and a memory dump, the active
// requests, the debug-category form, the applet console switch, and the
// table of every tag a page may use with its documentation text. Apart
// from the log displays and the table they work only while the debug form
// is installed, and what shows or changes debug state only for an
// administrator.
#include "webserver/services/tags/SystemTags.h"

#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HomePageFiles.h"
#include "webserver/http/HttpReply.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/core/MemoryPoolLayout.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/services/templates/PageTemplates.h"
#include "webserver/core/RingFile.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <strings.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Answers the tags of the debug pages, where the argument of a handler decides between the text
// for the tag table and the live output. WriteTableRows calls the handlers with TagDocumentation,
// so in that mode a handler must change nothing. DebugFormInstalled and Refused are the gates in
// front of the live output, and posted form data is applied after them but before the state is
// shown, so that the page reflects the change. Ring files reach the page through WriteRingFileText
// and memory through WriteHexDumpLines.
const char* const tag = "debugtags";
const char reservedText[] = "<!=ReservedTag>This is a reserved tag for internal use only.<!/ReservedTag>\r\n";
// Closes a pre element first and opens one again at the end, because WriteTableRows calls the
// handlers inside such an element. The documentation texts below follow the same pattern.
const char deniedText[] = "</pre>ACCESS DENIED - Administrator login required.<pre>";
// A dump shows at most this many bytes.
constexpr int UnaddressedDumpMost = 65536;

// Looks at the disk on each call, so that placing or removing debug.frm or debug.zip takes effect
// with the next tag. One of the two files is enough. Without a request the directory is unknown
// and the form counts as not installed.
bool DebugFormInstalled(EXTENSION_CONTROL_BLOCK* ecb) {
    HTTPRequest* request = TagRequest(ecb);
    if (!request)
        return false;
    std::string directory = std::string(TemplateBaseDirectory(request)) + "/homepage/";
    struct stat information;
    return stat((directory + "debug.frm").c_str(), &information) == 0 ||
           stat((directory + "debug.zip").c_str(), &information) == 0;
}

// The documentation text of a debug tag, or the reserved-tag text without
// the debug form.
void WriteDebugDocumentation(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const char* text) {
    // The text is an argument of the format and not the format itself, so a percent sign in it
    // would be printed as it stands.
    writer(ecb, "%s", DebugFormInstalled(ecb) ? text : reservedText);
}

// For someone who is no administrator: the denied text, and status 403
// unless only the documentation was asked for.
bool Refused(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    // A control block without a request is refused like a user who is no administrator.
    HTTPRequest* request = TagRequest(ecb);
    if (request && IsAdministrator(request))
        return false;
    // The documentation call comes from a table page with many rows; setting the status there
    // would turn the whole page into a 403 because of one row.
    if (argument != TagDocumentation)
        ecb->dwHttpStatusCode = 403;
    writer(ecb, "%s", deniedText);
    return true;
}

// Writes a long text in pieces.
void WriteLong(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const std::string& text) {
    // A text of 2500 characters goes out in three calls of 1024, 1024 and 452. The text must hold
    // no zero byte, since each piece is printed as a C string and would end there.
    for (size_t at = 0; at < text.size(); at += 1024)
        writer(ecb, "%s", text.substr(at, 1024).c_str());
}

// Asks the server through its support function. The buffer starts out empty, so that a missing
// function, or one that stores nothing, gives an empty name and not leftover stack bytes.
std::string DebugFileName(EXTENSION_CONTROL_BLOCK* ecb) {
    char name[260] = "";
    uint32_t size = sizeof name;
    if (ecb->ServerSupportFunction)
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_ISAPI_DEBUG, name, &size, nullptr);
    // Ends the name even when the call has filled all 260 bytes.
    name[sizeof name - 1] = '\0';
    return name;
}

// Sent ahead of the elements and also when these are withheld, so that script on the page finds
// both arrays defined and both counts at 0.
const char memoryObjects[] =
    "function ObjectMemoryRoot(\r\nTotalMemory,\r\nFreeMemory)\r\n{\r\nthis.TotalMemory = TotalMemory;\r\n"
    "this.FreeMemory = FreeMemory;\r\n}\r\nMemoryRoot = new Array();\r\nvar MemoryRootCount = 0;\r\n"
    "function ObjectMemoryPool(\r\nRoot,\r\nPool,\r\nMemoryGroup,\r\nPoolSize,\r\nLargestSize,\r\nName)\r\n{\r\n"
    "this.Root = Root;\r\nthis.Pool = Pool;\r\nthis.MemoryGroup = MemoryGroup;\r\nthis.PoolSize = PoolSize;\r\n"
    "this.LargestSize = LargestSize;\r\nthis.Name = Name;\r\n}\r\nMemoryPool = new Array();\r\n"
    "var MemoryPoolCount = 0;\r\n";

// The parameter order must match the element lines that DebugActiveRequests formats: a field added
// here needs its value at the same position there.
const char activeRequestObjects[] =
    "function ObjectActiveHTTPRequest(\r\nSocket,\r\nMemoryGroup,\r\nFullUri,\r\nBytesReceived,\r\nFile,\r\nLine,\r\n"
    "Time)\r\n{\r\nthis.Socket = Socket;\r\nthis.MemoryGroup = MemoryGroup;\r\nthis.FullUri = FullUri;\r\n"
    "this.BytesReceived = BytesReceived;\r\nthis.File = File;\r\nthis.Line = Line;\r\nthis.Time = Time;\r\n}\r\n"
    "ActiveHTTPRequest = new Array();\r\nvar ActiveRequestCount = 0;\r\n";

// This is itself a format: the doubled percent sign prints as a single one and %s takes the title.
// It must therefore be passed as the writer's format argument.
const char tableHeader[] =
    "<tr> <td colspan=2 width=100%% bgcolor=#006699>  <font color=#FFFFFF size=4 face=Arial>   <b>    %s\r\n"
    "   </b>  </font> </td></tr>";

// A table ends at its first entry without a name. One that begins with that entry gets no header
// either.
void WriteTableRows(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const TagEntry* table, const char* header) {
    if (!table || !table->Name)
        return;
    writer(ecb, tableHeader, header);
    for (const TagEntry* row = table; row->Name; ++row) {
        writer(ecb, "<tr> <td>&lt;!.%s&gt; </td> <td> <pre>", row->Name);
        // The handler writes its text straight into the open cell; a row without a handler leaves
        // the cell empty.
        if (row->Handler)
            row->Handler(ecb, writer, TagDocumentation);
        writer(ecb, "%s", " </pre> </td></tr>\r\n");
    }
}

}  // namespace

// Prints 16 bytes to a line, as hex pairs and as characters. With base 0x1000 and 20 bytes the
// lines start at 1000 and 1010, the second holding four bytes. The address takes 16 digits when
// wide is set, otherwise at least 8.
void WriteHexDumpLines(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const unsigned char* bytes, size_t size,
                       unsigned long base, bool wide) {
    for (size_t line = 0; line < size; line += 16) {
        std::string hex, characters;
        for (size_t n = line; n < line + 16 && n < size; ++n) {
            // Null bytes dump as FF throughout, with the addresses still counted from base.
            unsigned char byte = bytes ? bytes[n] : 0xFF;
            char two[4];
            std::snprintf(two, sizeof two, "%02X ", byte);
            hex += two;
            characters += std::isprint(byte) ? static_cast<char>(byte) : '.';
        }
        // Counted before escaping, because an escaped character is several characters long in the
        // page source but one on the screen. A last line of 4 bytes gets 12 blanks.
        int pad = static_cast<int>(16 - characters.size());
        // The hex column is 48 wide, 16 bytes at three characters each, so that the text column
        // lines up on a short last line too.
        writer(ecb, wide ? "%016lX: %-48s- %s%*s\r\n" : "%08lX: %-48s- %s%*s\r\n", base + line, hex.c_str(),
               HtmlEscape(characters.c_str()).c_str(), pad, "");
    }
}

// Without a working set or startup information the directory part is empty and the path begins at
// /log.
std::string EventLogPath(const WorkingSet* ws) {
    return std::string(ws && ws->StartupInfo ? ws->StartupInfo->WBEMDirectory : "") + "/log/TZKWEXD.LOG";
}

void WriteRingFileText(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const char* path) {
    writer(ecb, "%s", "<PRE>");
    std::ifstream file(path ? path : "", std::ios::binary);
    if (file) {
        std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The first eight characters of the file are the write offset in hexadecimal. An empty
        // file gives offset 0.
        unsigned long offset = std::strtoul(data.substr(0, 8).c_str(), nullptr, 16);
        // The oldest text starts at the write offset and runs to the end,
        // then on from the header; an offset outside the text shows nothing.
        std::string text;
        // With a header of H bytes and an offset of H+5, the text is everything from H+5 to the
        // end and then the five bytes from H. An offset equal to the file size leaves the first
        // part empty and yields the text in file order.
        if (offset >= static_cast<unsigned long>(RingFileHeaderSize) && offset <= data.size())
            text = data.substr(offset) + data.substr(RingFileHeaderSize, offset - RingFileHeaderSize);
        // The write offset may fall inside an old line that is half overwritten, so everything up
        // to the first newline is dropped. This holds for a file that never wrapped too, which
        // loses its first line, and a text without a newline shows nothing.
        size_t lineEnd = text.find('\n');
        text = lineEnd == std::string::npos ? std::string() : text.substr(lineEnd + 1);
        // Log lines hold what clients sent (user names, addresses): text,
        // never markup of the page.
        WriteLong(ecb, writer, HtmlEscape(text.c_str()));
    }
    writer(ecb, "%s", "</PRE>");
}

int LogFileInformation(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    // The refusal covers documentation calls as well, because this handler shows the log itself in
    // both modes.
    if (!writer || !request || Refused(ecb, writer, argument))
        return 1;
    std::string path = EventLogPath(request->ws);
    // The form is ignored for documentation, so that listing the tags cannot delete the log.
    const char* form = argument == TagDocumentation ? nullptr : GetFormData(ecb);
    // Compares just the 21 characters of the literal, without regard to case, so more form data
    // may follow. The file is removed before it is read, and a file that no longer exists shows as
    // an empty block.
    if (form && strncasecmp(form, "DebugInput=reset file", 21) == 0)
        unlink(path.c_str());
    WriteRingFileText(ecb, writer, path.c_str());
    return 1;
}

int DebugFormAvailable(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (!writer || !request)
        return 1;
    if (argument == TagDocumentation) {
        WriteDebugDocumentation(ecb, writer, "</pre>Provide link to debug forms.<pre>");
        return 1;
    }
    if (DebugFormInstalled(ecb)) {
        // The zip is handed over before the link goes out, and also when debug.frm alone made the
        // test above succeed.
        AddHomePageFile(request->ws, "/", "debug.zip");
        writer(ecb, "%s", "<br><a href=/debug.htm><b>Debug</b></a>");
    }
    return 1;
}

int DebugFileInformation(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    if (!writer || !ecb)
        return 1;
    if (argument == TagDocumentation) {
        // Does the form test itself instead of calling WriteDebugDocumentation, since this text
        // takes the file name as a second argument.
        if (DebugFormInstalled(ecb))
            writer(ecb, "</pre>Retrieve the contents of the current debug file <b>%s</b> for viewing.<pre>",
                   HtmlEscape(DebugFileName(ecb).c_str()).c_str());
        else
            writer(ecb, "%s", reservedText);
        return 1;
    }
    // Must stay ahead of ParseDebugForm, which would otherwise apply debug settings posted by
    // someone who is no administrator.
    if (Refused(ecb, writer, argument))
        return 1;
    const char* form = GetFormData(ecb);
    if (form)
        ParseDebugForm(form);
    // The file name is asked for after the form has been applied, so that it is the one in force
    // now.
    WriteRingFileText(ecb, writer, DebugFileName(ecb).c_str());
    return 1;
}

int DebugPoolInformation(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    if (!writer || !ecb)
        return 1;
    if (argument == TagDocumentation) {
        WriteDebugDocumentation(ecb, writer, "</pre>Dump the internal memory pools.<pre>");
        return 1;
    }
    // The form test comes first: without the debug form the tag writes nothing and leaves the
    // status alone, and only with it can the denied text and the 403 appear.
    if (!DebugFormInstalled(ecb) || Refused(ecb, writer, argument))
        return 1;
    writer(ecb, "%s", "<PRE>");
    DebugPoolForm(ecb, ecb->lpszQueryString, writer);
    writer(ecb, "%s", "</PRE>");
    return 1;
}

int DebugMemoryHexDump(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (!writer || !request)
        return 1;
    if (argument == TagDocumentation) {
        WriteDebugDocumentation(ecb, writer, "</pre>Dump a memory address.<pre>");
        return 1;
    }
    if (!DebugFormInstalled(ecb))
        return 1;
    void* address = nullptr;
    int size = 0;
    std::string query = ecb->lpszQueryString ? ecb->lpszQueryString : "";
    // Splits the query at "&" and line ends. A scan that does not match leaves its variable alone,
    // so the order of the items does not matter and a repeated one overrides the earlier.
    // "Address=0x5000&Size=64" gives address 0x5000 and size 64.
    for (size_t start = 0; start < query.size();) {
        size_t end = query.find_first_of("&\r\n", start);
        if (end == std::string::npos)
            end = query.size();
        std::string item = query.substr(start, end - start);
        std::sscanf(item.c_str(), "Address=%p", &address);
        std::sscanf(item.c_str(), "Size=%d", &size);
        start = end + 1;
    }
    // Needed before the casts to unsigned below, where a negative size would become a huge one.
    if (size < 0)
        size = 0;
    // Only an administrator names an address, and only the start of a live
    // pool block, whose size bounds the dump.
    std::vector<unsigned char> bytes;
    if (address && IsAdministrator(request) && TzkWexoCheckMemory(address, tag, __LINE__)) {
        // The block's header lies directly in front of the address handed out, so one step back
        // reaches its size. This is valid only after the check above has accepted the address.
        const MemoryBlock* block = static_cast<const MemoryBlock*>(address) - 1;
        if (static_cast<uint32_t>(size) > block->size)
            size = static_cast<int>(block->size);
        // Applied after the block's own limit: a request for 100000 bytes gives 200 on a block of
        // 200, and 65536 on a block of a million.
        if (size > UnaddressedDumpMost)
            size = UnaddressedDumpMost;
        bytes.assign(static_cast<size_t>(size), 0xFF);
        // Read through the kernel: a page that cannot be read fails the
        // copy instead of the process.
        struct iovec local = {bytes.data(), bytes.size()};
        struct iovec remote = {address, bytes.size()};
        // A partial copy counts as a failure too, and the buffer goes back to FF as a whole, so
        // that the dump never mixes real bytes with filler.
        if (size > 0 && process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(size))
            std::fill(bytes.begin(), bytes.end(), 0xFF);
    } else {
        // No address, a refused one and one that is no live block all end here: a dump of FF bytes
        // from address 0 in the size asked for, up to the limit.
        address = nullptr;
        if (size > UnaddressedDumpMost)
            size = UnaddressedDumpMost;
        bytes.assign(static_cast<size_t>(size), 0xFF);
    }
    uintptr_t base = reinterpret_cast<uintptr_t>(address);
    writer(ecb, "%s", "<PRE>");
    writer(ecb, "Display <b>%d</b> bytes starting at <b>%016lX</b>\r\n", size, static_cast<unsigned long>(base));
    WriteHexDumpLines(ecb, writer, bytes.data(), bytes.size(), static_cast<unsigned long>(base), true);
    writer(ecb, "%s", "</PRE>");
    return 1;
}

int DebugCategoriesForm(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    if (!writer || !ecb)
        return 1;
    if (argument == TagDocumentation) {
        WriteDebugDocumentation(ecb, writer, "</pre>Output the debug categories as a form.<pre>");
        return 1;
    }
    if (!DebugFormInstalled(ecb) || Refused(ecb, writer, argument))
        return 1;
    // Applied before the form is written, so that the page shows the categories as just set.
    const char* form = GetFormData(ecb);
    if (form)
        ParseDebugForm(form);
    WriteDebugCategoryForm(ecb, writer);
    return 1;
}

int DebugAppletConsole(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    if (!writer || !ecb)
        return argument == TagDocumentation ? 1 : 0;
    if (argument == TagDocumentation) {
        WriteDebugDocumentation(
            ecb, writer, "</pre>Enable the login applet console when the 'applet' debug category is enabled.<pre>");
        return 1;
    }
    // Depends on the form and the applet category but not on an administrator, since the parameter
    // belongs to the login applet. This path returns 0, the documentation path 1.
    if (DebugFormInstalled(ecb) && DebugCategoryEnabled(DebugApplet)) {
        writer(ecb, "%s", "<PARAM NAME=DebugAppletConsole VALUE=true>");
        TzkWexoDebugPrint("DebugAppletConsole: true\n");
    }
    return 0;
}

int DebugActiveRequests(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (!writer || !request)
        return 1;
    writer(ecb, "%s", activeRequestObjects);
    if (argument == TagDocumentation || !DebugFormInstalled(ecb) || !IsAdministrator(request))
        return 1;
    WorkingSet* ws = request->ws;
    std::vector<std::string> lines;
    // The hold is taken before the section and given back after it, because HoldRequestList and
    // ReleaseRequestList enter the same section themselves. In between the lines are only
    // gathered; they are written once both are left.
    HoldRequestList(request);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    for (const ActiveHTTPRequest* entry = ws->ActiveRequests; entry; entry = entry->Next) {
        const HTTPRequest* active = entry->Request;
        // The index in each line comes from the number of lines so far, so a skipped entry leaves
        // no gap in the script array.
        if (!active)
            continue;
        std::string uri = active->FullUri && *active->FullUri ? active->FullUri : "";
        // Without a URI the client's address takes its place. The 16 bytes below hold the longest
        // dotted form, 15 characters, and its end.
        if (uri.empty()) {
            const unsigned char* b = reinterpret_cast<const unsigned char*>(&active->ClientAddress);
            char dotted[16];
            std::snprintf(dotted, sizeof dotted, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
            uri = dotted;
        }
        struct tm fields;
        char when[80] = "";
        time_t t = entry->Time;
        if (localtime_r(&t, &fields))
            FormatLongDate(&fields, when, sizeof when);
        char line[1024];
        // The URI is cut to 600 characters after the script escaping, which leaves room in the
        // 1024 for the other fields.
        std::snprintf(line, sizeof line,
                      "ActiveHTTPRequest[%d] = new ObjectActiveHTTPRequest(%d,\r\n\"%016lX\",\r\n\"%s\",\r\n%d,\r\n"
                      "\"%s\",\r\n%d,\r\n\"%s\");\r\n",
                      static_cast<int>(lines.size()), active->Socket, GroupHex(active->MemoryGroup),
                      ScriptString(uri.c_str()).substr(0, 600).c_str(), active->BytesReceived,
                      ScriptString(entry->File).c_str(), entry->Line, when);
        lines.push_back(line);
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    ReleaseRequestList(request);
    for (const std::string& line : lines)
        writer(ecb, "%s", line.c_str());
    // Written for an empty list too, as a count of 0.
    writer(ecb, "ActiveRequestCount = %d;\r\n", static_cast<int>(lines.size()));
    return 1;
}

int DebugMemoryObject(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (!writer || !request)
        return 1;
    writer(ecb, "%s", memoryObjects);
    if (argument != TagDocumentation && DebugFormInstalled(ecb) && IsAdministrator(request))
        DumpMemoryObjects(ecb, writer);
    return 1;
}

int TableDisplayTags(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument) {
    HTTPRequest* request = TagRequest(ecb);
    if (!writer || !request)
        return 1;
    // Returning here also keeps a table that lists this very tag from running the table again
    // inside its own row.
    if (argument == TagDocumentation) {
        writer(ecb, "%s", "</pre>Display the currently defined forms processing tags as an HTML table.<pre>");
        return 1;
    }
    for (const FormTag* form = request->FormTags; form; form = form->Next) {
        // The heading goes out with the first form tag, so that a request without form tags shows
        // none.
        if (form == request->FormTags)
            writer(ecb, tableHeader, "<!=ProcessTags>Process Tags<!/ProcessTags>");
        writer(ecb, "<tr> <td>&lt;!.%s&gt; </td>", form->Name ? form->Name : "");
        writer(ecb, " <td>%s </td></tr>\r\n", form->Value ? form->Value : "");
    }
    // A request that uses the system table itself would otherwise list it twice.
    if (request->TagTable != SystemTagTable)
        WriteTableRows(ecb, writer, request->TagTable, "<!=UserTags>User Defined Tags<!/UserTags>");
    WriteTableRows(ecb, writer, SystemTagTable, "<!=SystemTags>System Tags<!/SystemTags>");
    return 1;
}
