// The save-as flow: the tags of the save-as page and its confirmation
// pages, the remote-save script, the answer to the save-as form and the
// HTML report writer.
#include "ui/vek/private/sentrid/saving/SavedPages.h"

#include "xml/DateStrings.h"
#include "xml/DebugOutput.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/private/sentrid/extension/GeneratedPages.h"
#include "ui/vek/XmlToJavaScript.h"
#include "webserver/http/HttpText.h"
#include "framework/Mutex.h"
#include "framework/ProductVersion.h"
#include "ui/vek/private/sentrid/saving/RemovableMedia.h"
#include "xml/Translator.h"
#include "platform/jvrcommon/jvrcommon.h"
#include "xml/xmldef.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

// Builds the script and form fragments of the save-as pages, answers the posted form and writes
// the report to disk. FileSavePost checks the posted name and keeps it in saveAsFileName;
// fileVerifyExist and fileVerifyNotExist read that global to build a script that reloads the data
// page with a saveAs query, so they must run after it. SaveHtmlReport does not use the global: it
// takes its name as an argument, turns it into a path through SavedReportName, joins Heading with
// one of three bodies and hands the text to WriteWhole. Both routes apply RefusedSaveName and
// EmptyOnceCleaned to the names they are given.
std::string saveAsFileName;

namespace {

std::string Escaped(const std::string& text) { return HtmlEscape(text.c_str()); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines that reload the data page of the header's current tab with
// the accepted name.
void ReloadWithName(std::ostringstream& out) {
    // The name goes into a query inside single-quoted script strings.
    std::string name = UrlQueryText(saveAsFileName);
    // On tab 0 the separator depends on the page: survey.htm is taken to have no query yet, so
    // saveAs starts one with "?", while another page gets "&". For a tab other than 0, 2 or 3 no
    // branch matches and the script leaves the window where it is.
    out << "  if(parent.frames.headerFrame.currenttab == 0)  \n  {\n"
        << "    if(parent.frames.headerFrame.mostRecentPage == \"survey.htm\")\n    {\n"
        << "       window.location = parent.frames.headerFrame.mostRecentPage+'?saveAs=" << name << "';\n"
        << "    }\n    else \n    {\n"
        << "       window.location = parent.frames.headerFrame.mostRecentPage+'&saveAs=" << name << "';\n"
        << "    }\n  }\n"
        << "  else if (parent.frames.headerFrame.currenttab == 2)\n  {\n"
        << "     window.location = 'status.htm?saveAs=" << name << "';\n  }\n"
        << "  else if (parent.frames.headerFrame.currenttab == 3)\n  {\n"
        << "     window.location = parent.frames.headerFrame.mostRecentLogPage+'?saveAs=" << name << "';\n  }\n";
}

// A cell "<td>value</td>" of a child's content, when present and not empty.
// Field names are compared without regard to case, as the log page does.
void ChildCell(std::string& row, const XmlObject& entry, const char* child) {
    for (const XmlObject* found = entry.BeginObjects(); found != entry.EndObjects(); ++found)
        if (found->CompareTag(child) == 0) {
            // The first child with the tag decides, even when it is empty: no cell is written and
            // a later child of the same name is not looked at.
            if (!found->GetContent().empty())
                row += "<td>" + Escaped(found->GetContent()) + "</td>";
            return;
        }
}

// Opens a heading cell and leaves it open; the code that uses it appends the caption and the
// closing td.
const std::string headCell = "<td bgcolor='#006699'><font color=white><b>";

std::string HeadingRow(const std::vector<std::string>& captions) {
    std::string row = "<tr>";
    // Each caption after the first closes the cell before it, and the return line closes the last
    // one together with the row.
    for (size_t n = 0; n < captions.size(); ++n)
        row += (n ? "</td>" : "") + headCell + captions[n];
    return row + "</td></tr>\r\n";
}

std::string ManagementLogBody(const XmlObject& page) {
    std::string body = HeadingRow({Translate("Severity"), Translate("Class"), Translate("Last Update"),
                                   Translate("Initial Update"), Translate("Count"), Translate("Description")});
    for (const XmlObject* entry : page.FindObjects(xmldef::hvlEntry)) {
        std::string row = "<tr>";
        ChildCell(row, *entry, xmldef::Severity);
        // The class is an attribute of the entry and not a child, so its cell is written even when
        // the value is empty.
        row += "<td>" + Escaped(entry->GetAttributeValue(xmldef::class_x)) + "</td>";
        // The order of this list is the order of the cells in the row.
        for (const char* child :
             {xmldef::lastUpdate, xmldef::initialUpdate, xmldef::count, xmldef::Text, xmldef::Message, xmldef::Error,
              xmldef::ChasisName, xmldef::ChasisId, xmldef::ChasisPort, xmldef::ChasisType})
            ChildCell(row, *entry, child);
        body += row + "</tr>\r\n";
    }
    return body;
}

std::string JobStatusBody(const XmlObject& page) {
    std::string body = "<tr><td>" + Escaped(Translate("Test Status")) + "</td></tr>";
    body += "<tr>" + headCell + Translate("Device") + ", " + Translate("Test") + "</td>" + headCell +
            Translate("Status") + "</td>" + headCell + Translate("Test Progress") + "</td>" + headCell +
            Translate("Test Time") + "</td></tr>\r\n";
    for (const XmlObject* result : page.FindObjects(xmldef::testResult))
        body += "<tr><td>" + Escaped(result->GetAttributeValue(xmldef::TestCaption)) + "</td><td>" +
                Escaped(Translate(result->GetAttributeValue(xmldef::currentState))) + "</td><td>" +
                Escaped(result->GetAttributeValue(xmldef::percentComplete)) + "%</td><td>" +
                Escaped(result->GetAttributeValue(xmldef::testTime)) + "</td></tr>\r\n";
    return body;
}

std::string Heading() {
    std::string heading = "<html><head></head><body><table>";
    // Stays null when no category holds an asset control structure; the product row is then left
    // out of the heading.
    const XmlObject* asset = nullptr;
    for (const XmlObject* category : DiagVekServer::IDObject.Get().FindObjects(xmldef::category)) {
        for (const XmlObject* structure : category->FindObjects(xmldef::structure))
            if (structure->GetAttributeValue(xmldef::name) == xmldef::assetControl) {
                asset = structure;
                break;
            }
        // The break above leaves only the inner loop; this one ends the search, so the first match
        // in document order wins.
        if (asset)
            break;
    }
    if (asset) {
        heading += "<tr>";
        for (const XmlObject* property : asset->FindObjects(xmldef::property))
            if (property->GetAttributeValue(xmldef::name) == xmldef::productName) {
                heading += "<td>" + Escaped(property->GetAttributeValue(xmldef::value)) + "</td> ";
                break;
            }
        // A second pass over the same properties keeps the product name in front of the serial
        // number, whichever comes first in the document.
        for (const XmlObject* property : asset->FindObjects(xmldef::property))
            if (property->GetAttributeValue(xmldef::name) == xmldef::serialNumber) {
                heading += "<td>" + Escaped(property->GetAttributeValue(xmldef::value)) + "</td>";
                break;
            }
        heading += "</tr>";
    }
    heading += "<tr><td colspan=2>" + Translate("Version") + " " + SENTRID_PRODUCT_VERSION + "</td></tr>\r\n";
    std::string now = GetLongTimeDateString(0);
    if (!now.empty())
        heading += "<tr><td colspan=2>" + now + "</td></tr>\r\n";
    // Leaves a second table open for the rows of the body. SaveHtmlReport closes it, so the body
    // functions return rows only.
    return heading + "</table><table width=100%>";
}

// Writes the text to a new temporary file beside the target (mode 0644)
// and renames it over the target: 0, or the error number with nothing left
// behind.
int WriteWhole(const std::string& target, const std::string& text) {
    std::string::size_type slash = target.rfind('/');
    std::string directory = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    // The temporary file must share the target's directory, because rename cannot cross file
    // systems. "/tmp/a.html" gives "/tmp/.savedpage-XXXXXX"; a bare "a.html" gives
    // "./.savedpage-XXXXXX".
    std::string pattern = directory + (slash == std::string::npos ? "/" : "") + ".savedpage-XXXXXX";
    // mkstemp replaces the X characters in place, so from here on pattern holds the real name that
    // rename and unlink need.
    int fd = mkstemp(&pattern[0]);
    if (fd < 0) {
        // The cause must not be 0, which the caller would read as success.
        int cause = errno ? errno : EIO;
        dbgprintf("cannot open file = %s\n", target.c_str());
        return cause;
    }
    // mkstemp creates the file readable by its owner only; fchmod sets the wider mode regardless
    // of the umask.
    int cause = fchmod(fd, 0644) == 0 ? 0 : errno;
    // write may take only part of the text, so the loop goes on from the first byte not yet
    // written. It stops at the first error.
    for (std::string::size_type at = 0; !cause && at < text.size();) {
        ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing without an error is treated as a full disk; otherwise the
        // loop would spin forever.
        if (n <= 0)
            cause = n < 0 ? errno : ENOSPC;
        else
            at += static_cast<std::string::size_type>(n);
    }
    // The data is flushed before the rename, so that the target name does not come to stand for
    // contents that have not reached the disk. This and the close also run after an earlier error,
    // whose cause is kept.
    if (fsync(fd) != 0 && !cause)
        cause = errno;
    if (close(fd) != 0 && !cause)
        cause = errno;
    // Reached with no cause only when every step before it worked; until then an existing target
    // is untouched.
    if (!cause && std::rename(pattern.c_str(), target.c_str()) != 0)
        cause = errno;
    if (cause) {
        dbgprintf("****  writeError = %d\n", cause);
        unlink(pattern.c_str());
        return cause;
    }
    return 0;
}

}  // namespace

bool HasParentDirectoryPart(const std::string& path) {
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type end = path.find_first_of("/\\", start);
        // Compares the whole part, not a piece of it: "a/../b" is caught at its second part, while
        // "a..b" passes. The last part has no separator after it and is compared to the end of the
        // string.
        if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            return true;
        if (end == std::string::npos)
            return false;
        // After a trailing slash, start equals the length of the path. That is still a valid
        // position for compare, which then sees an empty part.
        start = end + 1;
    }
}

bool RefusedSaveName(const std::string& name) {
    if (HasParentDirectoryPart(name))
        return true;
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20. The
    // cast lets names with non-ASCII letters through.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

// Whether no file name is left once the characters that an address's
// query drops on the way to the saving page, and the directories in front,
// are gone (a name of "\\" or "<>"): the saver would write a hidden
// ".html" of nothing.
bool EmptyOnceCleaned(const std::string& name) {
    std::string kept = name;
    FilterCharacters(&kept[0], FilterQueryClass);
    // The filter works on the buffer in place, so the string's length has to be brought back to
    // the terminator.
    kept.resize(std::strlen(kept.c_str()));
    std::string::size_type directory = kept.find_last_of("/\\");
    std::string file = directory == std::string::npos ? kept : kept.substr(directory + 1);
    // "/tmp/" leaves an empty file name and "/tmp/.html" leaves one that starts with a dot; both
    // count as empty. "/tmp/report" does not.
    return file.empty() || file[0] == '.';
}

std::string SavedReportName(const std::string& given) {
    if (RefusedSaveName(given))
        return "";
    std::string floppy = GetPathToFloppy();
    bool boot = IsQuillonMode();
    std::string name;
    if (given == "_default_.html") {
        char text[64];
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // Hyphens keep slashes and colons out of the name. The result is 19 characters, well
        // within the buffer, and two saves in the same second get the same name.
        std::strftime(text, sizeof text, "%m-%d-%Y-%H-%M-%S", &local);
        name = std::string(boot ? floppy : "") + text + ".html";
    } else {
        // Only backslashes are cut: "C:\logs\a" becomes "a" and later "a.html", while "/tmp/a"
        // keeps its directory.
        name = given.substr(given.rfind('\\') == std::string::npos ? 0 : given.rfind('\\') + 1);
        // Nothing left of the name but what would make a hidden ".html".
        if (EmptyOnceCleaned(name))
            return "";
        if (!Contains(name, "."))
            name += ".html";
    }
    // The default name already has the diskette path in front in this mode, so the check keeps it
    // from being added twice.
    if (boot && !Contains(name, floppy))
        name = floppy + name;
    return name;
}

int FileSavePost(const std::string& form) {
    std::string name = ParseFormData(form).GetAttributeValue(xmldef::saAs);
    if (name.empty())
        return 0;
    // Returns before the global is assigned, so the name accepted earlier stays in force.
    if (RefusedSaveName(name) || EmptyOnceCleaned(name)) {
        dbgprintf("file : %s refused\n", name.c_str());
        return FileNameRefused;
    }
    if (!Contains(name, "."))
        name += ".html";
    bool floppy = Contains(name, GetPathToFloppy());
    // The diskette has to be mounted before the existence check below, or a file on it would not
    // be found.
    if (floppy)
        MountFloppy();
    // Keeps the name as the user knows it, with any added ".html"; the mapping by
    // RemovableMediaFilePath is used only for the check.
    saveAsFileName = name;
    int existed = FileExists(RemovableMediaFilePath(name)) ? 1 : 0;
    dbgprintf(existed ? "file : %s Existed \n" : "file : %s does not exist \n", name.c_str());
    if (floppy)
        UMountFloppy();
    return existed;
}

int SaveHtmlReport(std::string html, XmlObject page, std::string fileName, std::string* failure) {
    std::string type = page.GetAttributeValue(xmldef::type);
    const XmlObject* firstEntry = page.FindFirstMatch(xmldef::hvlEntry, "");
    std::string name = SavedReportName(fileName);
    if (name.empty()) {
        dbgprintf("cannot open file = %s\n", fileName.c_str());
        return 1;
    }
    std::string floppy = GetPathToFloppy();
    dbgprintf("***** saveAs = %s\n", name.c_str());
    dbgprintf("***** floppyPath = %s\n", floppy.c_str());
    // This local lives until the function returns, so it spans the write below.
    DisketteMount diskette(Contains(name, floppy));
    std::string text = Heading();
    // The body is chosen by content first: a first log entry with a class makes it a log report,
    // whatever the page's type. Next comes the job status type, and otherwise the caller's html is
    // used as it is.
    if (firstEntry && !firstEntry->GetAttributeValue(xmldef::class_x).empty())
        text += ManagementLogBody(page);
    else if (type == xmldef::jobStatus)
        text += JobStatusBody(page);
    else
        text += html + "\r\n";
    text += "</table></body></html>";
    std::string path = RemovableMediaFilePath(name);
    int cause = WriteWhole(path, text);
    // WriteWhole returns the error number itself because errno may have changed by now.
    if (cause && failure)
        *failure = path + ": " + std::strerror(cause);
    return cause ? 1 : 0;
}

int SaveAs(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    dbgprintf("*** inside SaveAs() ");
    bool boot = IsQuillonMode();
    std::ostringstream out;
    out << "<form name='SaveFileForm' method=POST>\n<table><tr><td>\n"
        << Translate("File Name") << ": <input type='text' name='saAs' maxlength=30 value='\n";
    // The field is filled in with the diskette path in both boot modes, but the shorter hint below
    // depends on the first mode alone.
    if (boot || IsBootCdMode())
        out << GetPathToFloppy() << "\n";
    out << "'></td><td>\n"
        << BuildButton(Translate("Save"), "verifyFileExist()", "") << "\n"
        << "</td></tr></table>\n</b><font size=1>\n";
    if (boot)
        out << Translate("Please enter your desired file name.  The file will be saved on the diskette drive.");
    else
        out << Translate(
            "Please enter the full path to save the file to a drive.  The default drive path is the hard "
            "drive.   To save the file to the floppy drive, type the path to the floppy and filename "
            "you would like to save as.");
    out << " "
        << Translate(
               "If no file name is specified the file will be saved to the default file name which is "
               "date-time.html.")
        << "\n";
    return WriteTagText(ecb, writer, out.str());
}

int BadFormat(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    std::ostringstream out;
    // Writes a bare statement with no script element, so the tag has to stand inside a script
    // block of the page.
    out << "alert(\"" << Translate("Bad filename format") << "\");\n";
    return WriteTagText(ecb, writer, out.str());
}

int SaveRemotely(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    std::ostringstream out;
    // Browsers that offer document.all open their own save dialog through execCommand; others show
    // the message. The translated text is escaped because a quote in it would end the script
    // string.
    out << "<script language=Javascript>\nfunction remoteSave(){\n  if (document.all)\n"
        << "    document.execCommand('SaveAs');\n  else\n    alert('"
        << JavaScriptStringText(Translate("Remote save is not supported by this browser")) << "');\n}\n</script>\n";
    return WriteTagText(ecb, writer, out.str());
}

int fileVerifyExist(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    dbgprintf(" execute  fileVerifyExist()\n");
    std::ostringstream out;
    // The doubled backslash reaches the browser as an escape, which breaks the line within the
    // question. Declining leads back to the save-as page.
    out << "<script language=Javascript>\nfunction fileConfirm(){\n"
        << "if (confirm(\"File already exists. \\n Do you want to overwrite it? \"))\n{\n";
    ReloadWithName(out);
    out << "}\nelse \n  window.location = \"filesave.htm\";\n    }\n</script>\n";
    dbgprintf(" return from fileVerifyExist()\n");
    return WriteTagText(ecb, writer, out.str());
}

int fileVerifyNotExist(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    dbgprintf(" execute  fileVerifyNotExist()\n");
    std::ostringstream out;
    // Defines the same function name as fileVerifyExist, but reloads without asking. A page should
    // carry only one of the two scripts, since a later definition replaces the earlier one.
    out << "<script language=Javascript>\nfunction fileConfirm(){\n";
    ReloadWithName(out);
    out << "}\n</script>\n";
    dbgprintf(" return from fileVerifyNotExist()\n");
    return WriteTagText(ecb, writer, out.str());
}
