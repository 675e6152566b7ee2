// The agent configuration: one record per registered extension with the ini
// files found beside it and the values of their "CommonHomePage" sections,
// the record of the base directory's "ini" folder, and the trust list that
// the first record carries.
#include "webserver/core/AgentConfiguration.h"

#include "webserver/core/DebugLog.h"
#include "webserver/services/help/HelpAggregation.h"
#include "webserver/services/ini/IniFiles.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/core/ServerSecrets.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFindFile.h"
#include "webserver/core/PoolText.h"
#include "webserver/tls/TrustedCertificate.h"
#include "webserver/tls/TrustedCertificates.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <algorithm>
#include <cstring>
#include <openssl/x509.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace {

// Builds a linked list with one record per extension, fills it with the ini files found on disk
// and their values, and then makes it the working set's current configuration.
// SetupAgentConfiguration runs the whole path: it copies the extensions, makes the records, lets
// CheckForIniFiles fill them and swaps the list in. The list is filled before it is published, so
// the disk reads need no lock on the working set. The pointer ws->AgentConfiguration is read and
// changed under SectionWorkingSet, and NavigationEntries hands out copies, never pointers into the
// records.
const char* const tag = "inifile";
// The size counts the closing null, so a value of 299 characters fits. GetNameValuePair leaves a
// longer one empty, and ParseIni then skips the line.
constexpr int CommonValueSize = 300;
constexpr const char* MainIniName = "tzkwexd.ini";

template <typename T>
T* NewRecord(WorkingSet* ws) {
    // The records start zeroed and no constructor runs, so T must be plain data. The list walks
    // and FreeIniFile rely on unset pointers being null.
    return static_cast<T*>(TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(T), tag, __LINE__));
}

// Ini paths already taken, compared without case.
class IniFilesSeen {
public:
    // True when the path was new (and is now taken).
    bool Add(std::string path) {
        // Both slash forms count as one path: "a\b.ini" is refused once "a/b.ini" is taken.
        std::replace(path.begin(), path.end(), '\\', '/');
        for (const std::string& seen : paths)
            if (SameTextIgnoringCase(seen.c_str(), path.c_str()))
                return false;
        paths.push_back(path);
        return true;
    }

private:
    std::vector<std::string> paths;
};

// Plain files of the directory whose name, from its first '.', is ".ini".
std::vector<std::string> IniFilesIn(const std::string& directory) {
    std::vector<std::string> names;
    if (directory.empty())
        return names;
    OSFileInfo* match = new OSFileInfo;
    OSClearFileInfo(match);
    OSSearchHandle search = OSFindFirstFile((directory + "/*").c_str(), match);
    // A failed search starts with -1, so the body is skipped and the result stays empty.
    for (int more = search == OSNoSearch ? -1 : 0; more == 0; more = OSFindNextFile(search, match)) {
        // The first '.' counts, not the last: "A.INI" is taken, while "a.b.ini" gives ".b.ini" and
        // is passed over.
        const char* dot = std::strchr(match->Name, '.');
        struct stat information;
        if (dot && strcasecmp(dot, ".ini") == 0 && stat((directory + "/" + match->Name).c_str(), &information) == 0 &&
            S_ISREG(information.st_mode))
            names.push_back(match->Name);
    }
    OSFindClose(search);
    delete match;
    return names;
}

// Adds the file at the tail, so a record keeps its files in the order they were found. When memory
// runs out the record simply goes without this file.
void AppendIniFile(WorkingSet* ws, AgentRecord* record, const std::string& directory, const std::string& name) {
    IniFileRecord* file = NewRecord<IniFileRecord>(ws);
    if (!file)
        return;
    CopyCut(file->FileName, name.c_str(), sizeof file->FileName);
    CopyCut(file->Directory, directory.c_str(), sizeof file->Directory);
    IniFileRecord** link = &record->IniFiles;
    while (*link)
        link = &(*link)->Next;
    *link = file;
}

// Collects the new ini files of the directory for the record.
void CollectIniFiles(WorkingSet* ws, AgentRecord* record, const std::string& directory, bool first,
                     IniFilesSeen& seen) {
    for (const std::string& name : IniFilesIn(directory)) {
        // This test stands before seen.Add, so a main ini file skipped here does not count as
        // taken.
        if (!first && SameTextIgnoringCase(name.c_str(), MainIniName))
            continue;
        // ExtensionBase is searched again for each record, but its paths are taken after the first
        // round. Its files therefore land with the first record and are not repeated in later
        // ones.
        if (seen.Add(directory + "/" + name))
            AppendIniFile(ws, record, directory, name);
    }
}

// The "ini" folder of the base directory: its new files make the final
// record "NonWEXO".
void CheckIniDirectory(WorkingSet* ws, AgentRecord* head, IniFilesSeen& seen) {
    std::string directory = std::string(ws->StartupInfo->WBEMDirectory) + "/ini";
    AgentRecord* record = nullptr;
    for (const std::string& name : IniFilesIn(directory)) {
        if (!seen.Add(directory + "/" + name))
            continue;
        // The record is made when the first new file turns up, so a folder with nothing new adds
        // no "NonWEXO" record.
        if (!record) {
            record = NewRecord<AgentRecord>(ws);
            if (!record)
                return;
            CopyCut(record->Name, "NonWEXO", sizeof record->Name);
            CopyCut(record->Directory, directory.c_str(), sizeof record->Directory);
            AgentRecord* last = head;
            while (last->Next)
                last = last->Next;
            // Once linked, the record belongs to the list and is freed along with it. The walk
            // above needs a head that is not null.
            last->Next = record;
        }
        AppendIniFile(ws, record, directory, name);
    }
}

void ParseIni(WorkingSet* ws, const char* text, IniFileRecord* file) {
    struct Field {
        const char* Name;
        char** Value;
    } const fields[] = {
        {"Name", &file->Name},
        {"Description", &file->Description},
        {"Version", &file->Version},
        {"NavigationFile", &file->NavigationFile},
        {"HelpContents", &file->HelpContents},
        {"HelpIndex", &file->HelpIndex},
        {"HelpSearch", &file->HelpSearch},
    };
    // A null position makes the first call look up the section; later calls go on from where the
    // last one stopped.
    const char* position = nullptr;
    int length = 0;
    char name[IniNameSize], value[CommonValueSize];
    do {
        TzkWexoGetSectionRecord(text, "CommonHomePage", &position, &length, name, sizeof name, value, sizeof value);
        size_t nameLength = std::strlen(name);
        // In this loop "continue" goes to the test at the bottom, so a length of 0 (no section,
        // the next header or the end of the text) ends the loop, while an incomplete line is just
        // passed over.
        if (length == 0 || nameLength == 0 || !value[0])
            continue;
        // A key may be shortened, and the first row it fits wins, so the order of the table
        // matters. "N" sets Name, "Nav" sets NavigationFile, "Help" sets HelpContents and "HelpS"
        // sets HelpSearch.
        for (const Field& field : fields)
            if (nameLength <= std::strlen(field.Name) && strncasecmp(name, field.Name, nameLength) == 0) {
                TzkWexoReplaceString(field.Value, value, &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
                break;
            }
    } while (length != 0);
}

void ReadAllIniFiles(WorkingSet* ws, AgentRecord* head) {
    for (AgentRecord* record = head; record; record = record->Next)
        for (IniFileRecord* file = record->IniFiles; file; file = file->Next) {
            std::string path = std::string(file->Directory) + "/" + file->FileName;
            char* text = TzkWexoReadOnlyIniFile(ws, path.c_str());
            // A file that can't be read keeps its record, with its values left null.
            if (!text)
                continue;
            ParseIni(ws, text, file);
            // The text can go at once, because ParseIni takes values from its own buffer and not
            // from this memory.
            TzkWexoFreeMemory(text, tag, __LINE__);
        }
}

void FreeIniFile(IniFileRecord* file) {
    for (char* value : {file->Name, file->Description, file->Version, file->NavigationFile, file->HelpContents,
                        file->HelpIndex, file->HelpSearch})
        if (value)
            TzkWexoFreeMemory(value, tag, __LINE__);
    TzkWexoFreeMemory(file, tag, __LINE__);
}

// Frees the whole list with the files and certificates it owns; a null list is fine. Each next
// pointer is read before its node is freed.
void FreeAgentRecords(AgentRecord* record) {
    while (record) {
        AgentRecord* next = record->Next;
        for (IniFileRecord* file = record->IniFiles; file;) {
            IniFileRecord* following = file->Next;
            FreeIniFile(file);
            file = following;
        }
        for (TrustedCertificate* node = record->TrustedCertificates; node;) {
            TrustedCertificate* following = node->Next;
            // The certificate goes first, since its pointer is stored in the node.
            X509_free(node->Certificate);
            TzkWexoFreeMemory(node, tag, __LINE__);
            node = following;
        }
        TzkWexoFreeMemory(record, tag, __LINE__);
        record = next;
    }
}

// The ini files of every record (first ExtensionBase, then the record's
// directory; "tzkwexd.ini" only for the first record), those of the ini
// folder, their "CommonHomePage" values, and the help they name merged.
void CheckForIniFiles(WorkingSet* ws, AgentRecord* head) {
    // One set serves all the searches below, so a file belongs to the first record that reaches
    // it.
    IniFilesSeen seen;
    for (AgentRecord* record = head; record; record = record->Next) {
        CollectIniFiles(ws, record, ws->StartupInfo->ExtensionBase, record == head, seen);
        CollectIniFiles(ws, record, record->Directory, record == head, seen);
    }
    // This runs after the extensions, so files they already hold stay with them. It also has to
    // come before ReadAllIniFiles, which then covers the added record too.
    CheckIniDirectory(ws, head, seen);
    ReadAllIniFiles(ws, head);
    bool traced = DebugCategoryEnabled(DebugHomePage | DebugInformation) != 0;
    if (traced)
        TzkWexoDebugPrint("Help File Aggregation started.\n");
    // The merge comes last because the help file names are known only after the ini files are
    // parsed.
    AggregateHelpFiles(ws, head);
    if (traced)
        TzkWexoDebugPrint("Help File Aggregation completed.\n");
}

}  // namespace

void SetupAgentConfiguration(WorkingSet* ws) {
    if (!ws || !ws->StartupInfo)
        return;
    // The old list goes first, so until the new one is published NavigationEntries finds no
    // records and returns an empty list.
    DeleteAgentConfiguration(ws);
    struct Extension {
        std::string Name, Directory;
    };
    std::vector<Extension> extensions;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    // Names of one character or none get no record.
    for (const WEXOIsapiReference* r = ws->Extensions; r; r = r->Next)
        if (std::strlen(r->Name) > 1)
            extensions.push_back({r->Name, r->UrlBase});
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    // Without an extension of its own the instance still has a first record,
    // with an empty name and directory: it holds the trust list.
    if (extensions.empty())
        extensions.push_back({"", ""});

    AgentRecord* head = nullptr;
    AgentRecord** link = &head;
    for (const Extension& extension : extensions) {
        AgentRecord* record = NewRecord<AgentRecord>(ws);
        // When memory runs out, the records made so far are still used.
        if (!record)
            break;
        CopyCut(record->Name, extension.Name.c_str(), sizeof record->Name);
        CopyCut(record->Directory, extension.Directory.c_str(), sizeof record->Directory);
        *link = record;
        link = &record->Next;
    }
    if (!head)
        return;

    CheckForIniFiles(ws, head);

    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    // One built by another thread meanwhile is replaced.
    AgentRecord* old = ws->AgentConfiguration;
    // From here on other threads can reach the list, so it must be complete in its records and
    // files by now.
    ws->AgentConfiguration = head;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    // The ini files beside the extensions are the server's secrets too.
    ServerSecretsWritten();
    // The old list is freed after the swap, when no reader entering the section can find it any
    // more.
    FreeAgentRecords(old);
    // This call gets ws and not head, so it has to follow the swap.
    LoadTrustedCertificates(ws);
}

// Detaches the list under the section and frees it outside. A second call finds null and does
// nothing.
void DeleteAgentConfiguration(WorkingSet* ws) {
    if (!ws)
        return;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    AgentRecord* record = ws->AgentConfiguration;
    ws->AgentConfiguration = nullptr;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    FreeAgentRecords(record);
}

// Copies everything under the section, so the result stays valid after the records are replaced or
// freed.
std::vector<NavigationEntry> NavigationEntries(WorkingSet* ws) {
    std::vector<NavigationEntry> entries;
    if (!ws)
        return entries;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    for (const AgentRecord* record = ws->AgentConfiguration; record; record = record->Next) {
        NavigationEntry entry;
        entry.name = record->Name;
        entry.urlBase = record->Directory;
        for (const IniFileRecord* file = record->IniFiles; file; file = file->Next) {
            NavigationEntry::File copy;
            copy.name = file->FileName;
            const std::pair<const char*, const char*> values[] = {{"Name", file->Name},
                                                                  {"Description", file->Description},
                                                                  {"Version", file->Version},
                                                                  {"NavigationFile", file->NavigationFile},
                                                                  {"HelpContents", file->HelpContents},
                                                                  {"HelpIndex", file->HelpIndex},
                                                                  {"HelpSearch", file->HelpSearch}};
            // Unset values are left out, so a file without any gives an empty list; navigationFile
            // is then an empty string.
            for (const auto& value : values)
                if (value.second)
                    copy.values.emplace_back(value.first, value.second);
            copy.navigationFile = file->NavigationFile ? file->NavigationFile : "";
            entry.files.push_back(copy);
        }
        entries.push_back(entry);
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return entries;
}

// Works on a copy, so no section is held during the comparisons. A null name gives false, and a
// navigation file named in the main ini file does not count.
bool UsesNavigation(WorkingSet* ws, const char* extensionName) {
    for (const NavigationEntry& entry : NavigationEntries(ws))
        if (extensionName && SameTextIgnoringCase(entry.name.c_str(), extensionName))
            for (const NavigationEntry::File& file : entry.files)
                if (!SameTextIgnoringCase(file.name.c_str(), MainIniName) && !file.navigationFile.empty())
                    return true;
    return false;
}
