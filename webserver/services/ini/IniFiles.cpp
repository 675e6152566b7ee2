// Reading the server's ini files: the line grammar, the placement of keys,
// the three-pass read of the settings and the local-access keys.
#include "webserver/services/ini/IniFiles.h"

#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSThreads.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/SharedFileOpen.h"
#include "webserver/core/StartProblems.h"
#include "webserver/core/UserOptions.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sys/stat.h>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const tag = "inifile";
constexpr int LoginUrlValueSize = 259;  // values up to 258 characters
constexpr int OpenWaitSeconds = 3;

bool IsIniSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

int LineLength(const char* line) { return static_cast<int>(std::strcspn(line, "\r\n")); }

// One recognised section of a full read and the reader of its records: it
// takes the record, or says why it drops it.
struct IniSectionRow {
    const char* Header;
    const char* (*Reader)(WorkingSet* ws, const char* line, int length, IniPass pass);
};

const char* ReadLoginUrl(WorkingSet* ws, const char* line, int length, IniPass);
const char* ReadWEXDConfigurationLine(WorkingSet* ws, const char* line, int length, IniPass pass);

const char* const WEXDConfigurationHeader = "[WEXDConfiguration]";

const IniSectionRow IniSectionTable[] = {
    {"[HomePageFiles]", nullptr},  // read by the home-page rules
    {"[LoginUrls]", ReadLoginUrl},    {"[DefaultUserGroups]", nullptr},
    {"[ManagementServers]", nullptr}, {WEXDConfigurationHeader, ReadWEXDConfigurationLine},
};

// Whether the line is the header, the whole line, in any letter case.
bool IsHeader(const char* line, int length, const char* header) {
    return static_cast<size_t>(length) == std::strlen(header) &&
           strncasecmp(line, header, static_cast<size_t>(length)) == 0;
}

const char* ReadLoginUrl(WorkingSet* ws, const char* line, int length, IniPass) {
    char name[IniNameSize], value[LoginUrlValueSize];
    GetNameValuePair(line, length, name, sizeof name, value, sizeof value);
    size_t nameLength = std::strlen(name);
    if (length == 0 || nameLength == 0 || strncasecmp(name, "Url", nameLength) != 0 || nameLength > 3)
        return "not a login address";
    if (!value[0])
        return "value empty or too long";
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    std::string list = ws->LoginUrls ? ws->LoginUrls : "";
    if (!list.empty())
        list += ';';
    list += value;
    TzkWexoReplaceString(&ws->LoginUrls, list.c_str(), &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return nullptr;
}

const char* ReadWEXDConfigurationLine(WorkingSet* ws, const char* line, int length, IniPass pass) {
    char name[IniNameSize], value[IniValueSize];
    GetNameValuePair(line, length, name, sizeof name, value, sizeof value);
    // An empty part, or one too long for its buffer, makes the record a no-op.
    if (!name[0])
        return "name empty or too long";
    if (!value[0])
        return "value empty or too long";
    // A key of no table is never applied, whatever its characters; the
    // generated file that holds it keeps it where it stands
    // (KeptUnknownRecords).
    if (!IsOptionKeyword(name))
        return "unknown option, not applied";
    int placement = Placement(name);
    if (pass == IniPass::HomePage && placement != 1)
        return "not kept in this file";
    if (pass == IniPass::HomePageExtra && placement == 1)
        return "kept in tzkwexd.ini, not this file";
    switch (CheckUserOption(name, value, ws)) {
    case OptionCheck::Accepted: break;
    case OptionCheck::Refused: return "value refused by its option's type";
    case OptionCheck::Unknown: return "unknown option, not applied";
    case OptionCheck::FormField: return "a field of the forms, never stored";
    }
    TzkWexoConfigureUserOptions(ws, name, value);
    return nullptr;
}

// The line number (from 1) of `line` in `text`, counted on from an earlier
// place whose number is known: a line ends at LF, CR LF or a lone CR.
struct LineCounter {
    const char* at;
    int number = 1;
    int NumberOf(const char* line) {
        for (; at < line; ++at)
            if (*at == '\n' || (*at == '\r' && at[1] != '\n'))
                ++number;
        return number;
    }
};

void TraceDroppedLine(const char* file, int number, const char* line, int length, const char* reason) {
    TzkWexoDebugPrint("ReadIniFile: %s line %d dropped (%s): %s\n", file ? file : "(text)", number, reason,
                      EventSafeText(std::string(line, static_cast<size_t>(length)), 120).c_str());
}

int PlacementIn(const OptionKeywordRow* table, const char* name) {
    for (const OptionKeywordRow* row = table; row->Keyword; ++row)
        if (SameTextIgnoringCase(row->Keyword, name))
            return row->IniGroup;
    return 0;
}

// Opens for reading under a whole-file read lock, trying for up to 3 s
// while another process holds a write lock.
int OpenReadOnlyShared(const char* path) {
    time_t start = time(nullptr);
    for (;;) {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct flock lock = {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        if (fcntl(fd, F_SETLK, &lock) == 0)
            return fd;
        close(fd);
        if (time(nullptr) - start >= OpenWaitSeconds)
            return -1;
        OSSleep(1);
    }
}

// A file of settings is text: a control byte other than a tab or a line
// end (random bytes, a binary file put in its place) is told once while it
// lasts, with where it is; only the lines that read as settings apply.
void TellUnlessText(const char* path, const char* text, size_t length) {
    const std::string problem = std::string("text ") + path;
    for (size_t at = 0; at < length; ++at) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) {
            TellStartProblemOnce(problem,
                                 "The ini file %s is no text of settings (byte %zu is 0x%02X): only the lines that "
                                 "read as settings are applied.",
                                 path, at, c);
            return;
        }
    }
    StartProblemGone(problem);
}

char* ReadWhole(WorkingSet* ws, const char* path, bool readOnly) {
    const char* caller = readOnly ? "TzkWexoReadOnlyIniFile" : "TzkWexoReadIniFile";
    if (!ws || !path)
        return nullptr;
    if (DebugCategoryEnabled(DebugConfiguration | DebugInformation))
        TzkWexoDebugPrint("%s: open file '%s'\n", caller, path);
    char* text = nullptr;
    OSCriticalSection(SectionSharedFiles, tag, __LINE__);
    std::string copy = path;
    int fd = readOnly ? OpenReadOnlyShared(path)
                      : TzkWexoOpenSharedFileWithWait(&copy[0], O_RDONLY, OSLockRead, 0664, OpenWaitSeconds);
    // Why a file that is there cannot be read (a missing file is no
    // problem: its settings are the defaults); told once while it lasts.
    int unreadable = fd < 0 && errno != ENOENT ? errno : 0;
    struct stat information;
    if (fd >= 0 && fstat(fd, &information) == 0 && S_ISDIR(information.st_mode)) {
        unreadable = EISDIR;
        OSClose(fd);
        fd = -1;
    }
    const std::string problem = std::string("read ") + path;
    if (unreadable)
        TellStartProblemOnce(problem, "The ini file %s cannot be read (%s): the settings it holds are not applied.",
                             path, std::strerror(unreadable));
    else
        StartProblemGone(problem);
    if (fd >= 0) {
        long length = OSFileLength(fd);
        if (length >= 0) {
            text = static_cast<char*>(TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1,
                                                          static_cast<size_t>(length) + 1, tag, __LINE__));
            size_t filled = 0;
            while (text && filled < static_cast<size_t>(length)) {
                ssize_t n = read(fd, text + filled, static_cast<size_t>(length) - filled);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                filled += static_cast<size_t>(n);
            }
            if (text) {
                text[filled] = '\0';
                TellUnlessText(path, text, filled);
                // A UTF-8 byte-order mark in front is no part of the first line.
                if (filled >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
                    std::memmove(text, text + 3, filled - 2);
            }
        }
        OSClose(fd);
    } else if (DebugCategoryEnabled(DebugInformation)) {
        TzkWexoDebugPrint("%s: error opening '%s'\n", caller, path);
    }
    OSEndCriticalSection(SectionSharedFiles, tag, __LINE__);
    return text;
}

// A copy of a held text taken under section 2, which the parse can use while
// others replace the held text.
std::string HeldCopy(char* const* variable) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    std::string text = *variable ? *variable : "";
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return text;
}

// Reads a home-page file, holds it while it is parsed for the pass, then
// drops it; a missing file is skipped.
void ReadHomePageFile(WorkingSet* ws, const char* suffix, IniPass pass) {
    char path[IniValueSize + 32];
    std::snprintf(path, sizeof path, GeneratedIniPattern, ws->StartupInfo->WBEMDirectory, suffix);
    char* text = TzkWexoReadIniFile(ws, path);
    if (!text)
        return;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    FreeAndClear(&ws->HomePageIniText, tag, __LINE__);
    ws->HomePageIniText = text;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    ParseIniSections(ws, HeldCopy(&ws->HomePageIniText).c_str(), pass, path);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    FreeAndClear(&ws->HomePageIniText, tag, __LINE__);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

// The text without the white space the line grammar skips around a name
// or a value.
std::string IniTrimmed(const std::string& part) {
    size_t first = 0;
    while (first < part.size() && IsIniSpace(part[first]))
        ++first;
    size_t last = part.size();
    while (last > first && IsIniSpace(part[last - 1]))
        --last;
    return part.substr(first, last - first);
}

// Why "name=value" cannot be written as one line of an ini file that
// reads back as the same name and value, or none when it can.
const char* UnwritableRecord(const std::string& name, const std::string& value) {
    if (name.empty())
        return "no name";
    if (name.size() >= static_cast<size_t>(IniNameSize))
        return "a name of 80 characters or more";
    if (value.size() >= static_cast<size_t>(IniValueSize))
        return "a value of 260 characters or more";
    if (name[0] == '[' || name[0] == ';')
        return "a name that begins with '[' or ';'";
    if (name.find('=') != std::string::npos)
        return "a name that holds '='";
    if (name.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
        return "a line break";
    return nullptr;
}

bool LocalAccessEnabled(const WorkingSet* ws) { return (ws->Flags & WsOptionLocalAccessEnabled) != 0; }
bool LocalAccessAnonymous(const WorkingSet* ws) { return (ws->Flags & WsLocalAccessNotAdministrator) != 0; }

}  // namespace

int Placement(const char* name) {
    if (!name)
        return 0;
    if (int placement = PlacementIn(OptionKeywordTable, name))
        return placement;
    for (const OptionBitRow* table : {OptionBitTable, LoggingTable})
        for (const OptionBitRow* row = table; row->Keyword; ++row)
            if (SameTextIgnoringCase(row->Keyword, name))
                return row->IniGroup;
    return PlacementIn(FormOnlyKeys, name);
}

const char* NextIniLine(const char* line) {
    if (!line)
        return nullptr;
    line += LineLength(line);
    while (*line && IsIniSpace(*line))
        ++line;
    return line;
}

const char* GetIniLine(const char* text, const char** position, int* length, bool headers) {
    *length = 0;
    const char* line = position && *position ? *position : text;
    if (!line)
        return nullptr;
    while (*line == ';')
        line = NextIniLine(line);
    if (!*line) {
        if (position)
            *position = line;
        return nullptr;
    }
    if (position)
        *position = NextIniLine(line);
    if (*line == '[' && !headers)
        return line;
    *length = LineLength(line);
    return line;
}

void GetNameValuePair(const char* line, int length, char* name, size_t nameSize, char* value, size_t valueSize) {
    if (nameSize)
        name[0] = '\0';
    if (valueSize)
        value[0] = '\0';
    if (!line || length <= 0)
        return;
    std::string record(line, static_cast<size_t>(length));
    size_t equals = record.find('=');
    std::string namePart = IniTrimmed(record.substr(0, equals));
    std::string valuePart = equals == std::string::npos ? std::string() : IniTrimmed(record.substr(equals + 1));
    if (nameSize && namePart.size() < nameSize)
        std::memcpy(name, namePart.c_str(), namePart.size() + 1);
    if (valueSize && valuePart.size() < valueSize)
        std::memcpy(value, valuePart.c_str(), valuePart.size() + 1);
}

const char* FindIniSection(const char* text, const char* section) {
    if (!text || !section)
        return nullptr;
    size_t length = std::strlen(section);
    for (const char* line = text; *line; line = NextIniLine(line))
        if (line[0] == '[' && strncasecmp(line + 1, section, length) == 0)
            return line;
    if (DebugCategoryEnabled(DebugConfiguration | DebugInformation))
        TzkWexoDebugPrint("FindIniSection: warning '%s' not found\n", section);
    return nullptr;
}

const char* TzkWexoGetSectionRecord(const char* text, const char* section, const char** position, int* length,
                                    char* name, size_t nameSize, char* value, size_t valueSize) {
    *length = 0;
    if (section && !*position) {
        const char* header = FindIniSection(text, section);
        if (!header)
            return nullptr;
        *position = NextIniLine(header);
    }
    const char* line = GetIniLine(text, position, length, false);
    if (*length != 0)
        GetNameValuePair(line, *length, name, nameSize, value, valueSize);
    return line;
}

char* TzkWexoReadIniFile(WorkingSet* ws, const char* path) { return ReadWhole(ws, path, false); }

char* TzkWexoReadOnlyIniFile(WorkingSet* ws, const char* path) { return ReadWhole(ws, path, true); }

std::string KeptUnknownRecords(WorkingSet* ws, const char* path) {
    char* text = TzkWexoReadOnlyIniFile(ws, path);
    if (!text)
        return "";
    std::string kept;
    std::vector<std::string> names;
    bool inSection = false;
    const char* position = nullptr;
    int length = 0;
    LineCounter lines{text};
    while (const char* line = GetIniLine(text, &position, &length, true)) {
        if (line[0] == '[') {
            inSection = IsHeader(line, length, WEXDConfigurationHeader);
            continue;
        }
        if (!inSection)
            continue;
        std::string record(line, static_cast<size_t>(length));
        size_t equals = record.find('=');
        std::string name = IniTrimmed(record.substr(0, equals));
        std::string value = equals == std::string::npos ? std::string() : IniTrimmed(record.substr(equals + 1));
        // A key without a value is no setting; a key of a table is the
        // configuration string's, applied or dropped as its type says.
        if (value.empty() || (!name.empty() && IsOptionKeyword(name.c_str())))
            continue;
        if (const char* reason = UnwritableRecord(name, value)) {
            TellStartProblem("%s line %d: \"%s\" cannot be kept (%s): it is left out when the file is written.", path,
                             lines.NumberOf(line), EventSafeText(record, 120).c_str(), reason);
            continue;
        }
        if (std::any_of(names.begin(), names.end(),
                        [&name](const std::string& seen) { return SameTextIgnoringCase(seen.c_str(), name.c_str()); }))
            continue;
        names.push_back(name);
        kept += name + "=" + value + "\r\n";
    }
    FreeAndClear(&text, tag, __LINE__);
    return kept;
}

void ParseIniSections(WorkingSet* ws, const char* text, IniPass pass, const char* file) {
    const IniSectionRow* selected = nullptr;
    bool headerSeen = false;
    const char* position = nullptr;
    int length = 0;
    LineCounter lines{text};
    while (const char* line = GetIniLine(text, &position, &length, true)) {
        if (line[0] == '[') {
            headerSeen = true;
            selected = nullptr;
            for (const IniSectionRow& row : IniSectionTable)
                if (IsHeader(line, length, row.Header))
                    selected = &row;
        } else if (selected && selected->Reader) {
            if (const char* reason = selected->Reader(ws, line, length, pass))
                TraceDroppedLine(file, lines.NumberOf(line), line, length, reason);
        } else if (!headerSeen) {
            // Nobody reads a line before the first section.
            TraceDroppedLine(file, lines.NumberOf(line), line, length, "outside any section");
        }
    }
}

void NormalizeLocalAccessKeys(WorkingSet* ws, bool saving) {
    if (!saving) {
        char value[IniValueSize];
        if (FindUserOption(ws, "LocalSecurityAccess", value, sizeof value)) {
            bool on = OptionValueWord(value) == 1;
            OSCriticalSection(SectionWorkingSet, tag, __LINE__);
            if (on)
                ws->Flags = (ws->Flags | WsOptionLocalAccessEnabled) & ~WsLocalAccessNotAdministrator;
            else
                ws->Flags &= ~WsOptionLocalAccessEnabled;
            OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
            RemoveUserOption(ws, "LocalSecurityAccess");
        }
        if (!LocalAccessEnabled(ws)) {
            RemoveUserOption(ws, "LocalAccessEnabled");
        } else if (!LocalAccessAnonymous(ws)) {
            TzkWexoConfigureUserOptions(ws, "LocalAccessEnabled", "true");
            TzkWexoConfigureUserOptions(ws, "LocalAccessType", "Administrator");
            TzkWexoConfigureUserOptions(ws, "LocalSecurityAccess", "true");
        }
        return;
    }
    RemoveUserOption(ws, "LocalSecurityAccess");
    if (LocalAccessEnabled(ws) && !LocalAccessAnonymous(ws)) {
        TzkWexoConfigureUserOptions(ws, "LocalSecurityAccess", "true");
        TzkWexoConfigureUserOptions(ws, "LocalAccessEnabled", "true");
        TzkWexoConfigureUserOptions(ws, "LocalAccessType", "Administrator");
    } else if (LocalAccessEnabled(ws)) {
        TzkWexoConfigureUserOptions(ws, "LocalAccessEnabled", "true");
        TzkWexoConfigureUserOptions(ws, "LocalAccessType", "Anonymous");
    }
    // AnonymousAccess and SleepModeCheck: the bit of the first is set when off.
    if (ws->Flags & WsOptionAnonymousAccess)
        TzkWexoConfigureUserOptions(ws, "AnonymousAccess", "false");
    TzkWexoConfigureUserOptions(ws, "SleepModeCheck", (ws->Flags & WsOptionSleepModeCheck) ? "true" : "false");
}

void ReadServerIniFiles(WorkingSet* ws) {
    if (!ws || !ws->StartupInfo)
        return;
    // The main file: held until the next save (the home-page rules read it).
    // The login URL list is the files' alone: each read makes it anew.
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    FreeAndClear(&ws->LoginUrls, tag, __LINE__);
    if (!ws->MainIniText) {
        std::string path = std::string(ws->StartupInfo->ExtensionBase) + "/tzkwexd.ini";
        ws->MainIniText = TzkWexoReadIniFile(ws, path.c_str());
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    ParseIniSections(ws, HeldCopy(&ws->MainIniText).c_str(), IniPass::Main,
                     (std::string(ws->StartupInfo->ExtensionBase) + "/tzkwexd.ini").c_str());
    if (ws->StartupInfo->Flags & StartupConfigurationFlag)
        return;
    ReadHomePageFile(ws, "", IniPass::HomePage);
    ReadHomePageFile(ws, "x", IniPass::HomePageExtra);
    NormalizeLocalAccessKeys(ws, false);
}

void ReloadServerIniFiles(WorkingSet* ws) {
    if (!ws)
        return;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    FreeAndClear(&ws->MainIniText, tag, __LINE__);
    FreeAndClear(&ws->HomePageIniText, tag, __LINE__);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    ReadServerIniFiles(ws);
}
