// The [HomePageFiles] section of the main ini file: which files of the
// built-in extension the start-up compares with their home-page copies, and
// by which rules.
#include "webserver/http/HomePageFiles.h"
#include "webserver/services/ini/IniFiles.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Hands out the section one record per call, with the file name and its rule flags. The caller
// keeps the position between calls, starting from 0, and stops when it gets null. The ini text is
// shared through ws->MainIniText and used under SectionWorkingSet, while the parsing of the copied
// value happens outside it.
const char* const tag = "inifile";

// A prefix is enough, so "CopyAlways" matches "CopyAlw".
bool Begins(const char* text, const char* prefix) { return strncasecmp(text, prefix, std::strlen(prefix)) == 0; }

// The rule flags of "rule&rule&...".
unsigned ReadRules(const std::string& rules) {
    unsigned flags = 0;
    // For "CopyNewer&UseAlw" the parts start at 0 and 10; then at becomes 17, past the size of 16,
    // and the loop ends with both flags set. Unknown rules add nothing.
    for (size_t at = 0; at <= rules.size();) {
        size_t end = rules.find('&', at);
        if (end == std::string::npos)
            end = rules.size();
        const char* rule = rules.c_str() + at;
        while (*rule == ' ' || *rule == '\t')
            ++rule;
        if (Begins(rule, "CopyNewer") || Begins(rule, "UseNewer"))
            flags |= HomePageCopyNewer;
        else if (Begins(rule, "CopyAlw") || Begins(rule, "UseAlw"))
            flags |= HomePageCopyAlways;
        else if (Begins(rule, "CopyVersion") || Begins(rule, "UseVersion"))
            flags |= HomePageCopyVersion;
        at = end + 1;
    }
    return flags;
}

}  // namespace

const char* ApplyHomePageFiles(WorkingSet* ws, unsigned long* position, int* length, char* file, int size,
                               unsigned* rules) {
    *rules = 0;
    *length = 0;
    if (size > 0)
        file[0] = '\0';
    if (!ws || !ws->StartupInfo || size <= 0)
        return nullptr;
    char name[IniNameSize];
    std::string value(static_cast<size_t>(size), '\0');
    // The record is taken from the held text under section 2 and copied out;
    // the position is an offset into it.
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    // The text is read once and kept for later calls.
    if (!ws->MainIniText) {
        std::string path = std::string(ws->StartupInfo->ExtensionBase) + "/tzkwexd.ini";
        ws->MainIniText = TzkWexoReadIniFile(ws, path.c_str());
    }
    const char* text = ws->MainIniText;
    const char* cursor = nullptr;
    // The held text may have been replaced since the last call, so the offset is checked against
    // its present length. One beyond the end reads nothing and gives null.
    if (text && *position > 0 && *position <= std::strlen(text))
        cursor = text + *position;
    if (text && (cursor || *position == 0)) {
        TzkWexoGetSectionRecord(text, "HomePageFiles", &cursor, length, name, sizeof name, &value[0],
                                static_cast<size_t>(size));
        *position = cursor ? static_cast<unsigned long>(cursor - text) : 0;
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (*length == 0)
        return nullptr;
    value.resize(std::strlen(value.c_str()));
    size_t nameLength = std::strlen(name);
    // A record with an empty or oversized part returns an empty file name, not null, so the caller
    // can go on to the next.
    if (nameLength == 0 || value.empty())
        return file;
    // "F" to "File" count as the file key. Under another key the value is passed on whole,
    // semicolon included, with no rules.
    if (nameLength > 4 || strncasecmp(name, "File", nameLength) != 0) {
        CopyCut(file, value.c_str(), static_cast<size_t>(size));
        return file;
    }
    // "File=index.htm ;UseNewer" gives HomePageCopyNewer and "index.htm", once the space before
    // the semicolon is trimmed below.
    size_t semicolon = value.find(';');
    if (semicolon != std::string::npos) {
        *rules = ReadRules(value.substr(semicolon + 1));
        value.erase(semicolon);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
        value.pop_back();
    CopyCut(file, value.c_str(), static_cast<size_t>(size));
    return file;
}
