// The file-level services under the page-template engine: the template
// search among language directories, the home-page tree, the extension's
// own directory and stored home-page archives; translation files; request
// parameters and the decoding of form data; the per-user cache directories;
// and the text form of address ranges. The streams are in BufferedStream.h,
// the file-name stacks and the user directory of the server requests in
// WebServicesRequests.h.
#pragma once

#include "webserver/core/TagWriter.h"

#include <string>
#include <sys/stat.h>
#include <vector>

struct EXTENSION_CONTROL_BLOCK;
struct HTTPRequest;
struct IPRangeSet;
struct FileNameEntry;
struct BufferedStream;
struct WEXOIsapiReference;
struct HTTPClient;
struct WorkingSet;

// Paths of the engine: at most this many characters.
constexpr int TemplatePathMost = 259;
constexpr int TemplatePathSize = TemplatePathMost + 1;

// What the template search found out about a path.
struct TemplateSearchResult {
    std::string Relative;       // the path's part below its root
    std::string ExtensionName;  // "/" for the user cache directory
    bool Htm = false;           // the relative part held ".htm"
    bool Cache = false;         // the root was the user cache directory
    bool Present = false;       // a file was found for the path
    // The status the search took of the plain file it found; none (a mode
    // of 0) for a form held in memory or an entry copied from an archive.
    struct stat Status {};
};

// Replaces the path by the best file for it: the extension's tree and the
// home-page tree, each with the request's language directory, then "ENG",
// then none; ".htm" before ".frm"; entries of the extension's listed
// archives. A path below no root stays. The extension is the given one or
// the request's; for the request's own, a path already searched in the
// request gets the same answer again. 0.
int TzkWexoSearchHtmlForm(EXTENSION_CONTROL_BLOCK* ecb, WEXOIsapiReference* extension, std::string* path,
                          TemplateSearchResult* found);
// Forgets what the engine learned in the request (TemplateMemo.h): every
// search and every read of a small template is made once per request.
void ForgetTemplateMemo(HTTPRequest* request);
// How PushFileName learns whether the file exists.
enum class FileCheck { LookAtDisk, KnownPresent, NotOnDisk };
// TzkWexoPushFileName, told what is known of the file: a name that is not
// on disk (a tag file in memory) counts as missing, one just found or made
// as present, without a look at the disk.
int PushFileName(HTTPRequest* request, FileNameEntry** stack, const char* name, int keepMissing, FileCheck check);
// A read stream of the template at the path. A file of at most
// TemplateTextMost bytes is read once per request and then served from
// memory.
BufferedStream* OpenTemplate(HTTPRequest* request, const char* path);
constexpr size_t TemplateTextMost = 65536;
// One candidate: when the result is still empty and the candidate exists,
// the candidate (or, with a wanted entry, the entry extracted from the
// candidate archive) becomes the result.
// A candidate that is one of the server's secret files is never taken.
// The status of a plain file taken so goes to *status when one is given.
void CheckFile(HTTPRequest* request, const std::string& candidate, std::string* result, const char* wanted,
               const char* archiveName, struct stat* status = nullptr);
// CheckFile for a candidate built below `root`: one that leaves the root
// once its ".." parts are resolved (a language or relative part that climbs
// out) is not taken.
void CheckFileBelow(HTTPRequest* request, const std::string& root, const std::string& candidate, std::string* result,
                    const char* wanted, const char* archiveName, struct stat* status = nullptr);
// The archive files the archive list holds for the extension name (case
// ignored).
std::vector<std::string> HomePageArchives(WorkingSet* ws, const std::string& extensionName);
// Copies the stored entry of that name (or its ".frm" form for a ".htm"
// name) out of the archive into the user directory, whole, under the name
// that the requests of the user share; the copy stays there until the last
// request that took it ends (ReleaseExtractedEntries). 1 when the entry was
// found.
int ExtractArchiveEntry(HTTPRequest* request, const char* archive, const char* wanted, const char* archiveName,
                        std::string* out);

// Writes the translation block of the name for the request's language
// through the writer: the name may end in "=" and a translation file; else
// the template's own ".fmg" file. 1 when a translation file marks the name.
int LookUpTranslation(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const char* fileDirectory,
                      const char* templatePath, const char* extensionName, const char* name);
// One candidate of the translation search, as CheckFile.
void CheckTranslateFile(HTTPRequest* request, const std::string& candidate, std::string* found, const char* wanted,
                        const char* archiveName);

// The request's form data decoded with "+" as a blank (ParseMethodData).
char* GetFormData(EXTENSION_CONTROL_BLOCK* ecb);
// The place just after the key in the last item ("&"-separated) that begins
// with it, case ignored; the text runs on to the form data's end. None when
// no item matches.
char* LookupParameter(EXTENSION_CONTROL_BLOCK* ecb, const char* key);
// Decodes "%XX" in place, and "+" as a blank when the set holds "+".
void UrlDecode(char* text, const char* set);

// GetUserDirectory's text without creating anything; 0, or 1 (empty)
// when too long.
int UserDirectoryName(EXTENSION_CONTROL_BLOCK* ecb, std::string* out);
// "<base>/cache/USER%04X/PORT%04X/", created; 0, or 1 (empty) when too long.
int UserPortDirectory(EXTENSION_CONTROL_BLOCK* ecb, std::string* out);
// The same without the final "/"; nothing is created.
int UserPortDirectoryName(EXTENSION_CONTROL_BLOCK* ecb, std::string* out);
// The server's base directory.
const char* TemplateBaseDirectory(const HTTPRequest* request);

// "a.b.c.d" or "a.b.c.d-e.f.g.h" for each range, separated by ";"; empty
// for no list.
void FormatAddressRanges(const IPRangeSet* ranges, std::string* out);

// Progress callback of the forwarding of "OPTIONS *": when the response is
// complete, its extension transaction headers go into the browser
// request's reply.
int AddExtensionHeadersCallback(HTTPClient* client);
