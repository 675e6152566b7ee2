// The extension files EX<id>.CFG: each instance lists the extensions
// registered in its own process, so that the master can learn them.
//
// Layout, for each own registry entry in registry order: the 2036-byte
// reference image (32-bit little-endian words; pointer and entry-point
// slots 4 bytes; texts zero-terminated in their fields, the rest zero);
// the description list (DescriptionCount 12-byte images, then for every
// message, the end entry included, its Language and its Content as
// zero-terminated strings, a missing one as one zero byte); the properties
// (PropertiesCount 24-byte images, then for every property its Name and its
// description list as above); the status items like the properties. A list
// slot holds 1 when the list is present, else 0; the entry-point, Next and
// Handle slots hold 0: no memory address is written.
#include "webserver/roles/CachePurges.h"
#include "webserver/core/ConfigurationFile.h"
#include "webserver/core/DebugLog.h"
#include "webserver/services/registry/ExtensionFileCleanup.h"
#include "webserver/services/registry/ExtensionLists.h"
#include "webserver/core/ExtensionRegistry.h"
#include "webserver/http/HomePageFiles.h"
#include "webserver/http/Listeners.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSThreads.h"
#include "webserver/core/PoolText.h"
#include "webserver/services/registry/RecordFileIO.h"
#include "webserver/core/SharedFileOpen.h"
#include "webserver/core/TempFiles.h"
#include "webserver/core/UniqueNames.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const tag = "exfile";
constexpr uint32_t FileReferenceSize = 2036;
constexpr uint32_t FileMessageSize = 12;
constexpr uint32_t FileItemSize = 24;
constexpr uint32_t PresentMark = 1;
// Three attempts have two pauses between them, so a file that stays empty costs a reload about two
// seconds on top of the waits for its lock.
constexpr int ReloadAttempts = 3;
constexpr int EmptyFilePauseMilliseconds = 1000;
constexpr const char* DeletedPort = "-1";

// Offsets in the reference image.
enum : uint32_t {
    // The offsets are the file format: moving one makes existing files unreadable. The 20 bytes
    // from 1072 to 1091 have no name here; the writer leaves them zero and the reader does not
    // look at them.
    AtSize = 0,
    AtName = 4,
    AtFile = 264,
    AtScript = 524,
    AtUrlBase = 784,
    AtFlags = 1044,
    AtDescriptionCount = 1048,
    AtDescription = 1052,
    AtPropertiesCount = 1056,
    AtProperties = 1060,
    AtStatusCount = 1064,
    AtStatus = 1068,
    AtVersionInfo = 1092,
    AtVersionText = 1096,
    AtRedirect = 1352,
    AtDeviceId = 1412,
    AtExtensionId = 1476,
    AtHostName = 1736,
    AtHostInetAddress = 1996,
    AtHostInetPort = 2028,
};

// The texts have their file widths in memory too.
static_assert(sizeof(WEXOIsapiExtension::Name) == AtFile - AtName &&
                  sizeof(WEXOIsapiExtension::File) == AtScript - AtFile &&
                  sizeof(WEXOIsapiExtension::Script) == AtUrlBase - AtScript &&
                  sizeof(WEXOIsapiExtension::UrlBase) == AtFlags - AtUrlBase,
              "extension texts");
// The image visitors take a text's width from its array type, so a member that grew would run into
// the field after it. HostName, for instance, must stay at 1996 - 1736 = 260 bytes. These checks
// stop the build instead.
static_assert(sizeof(HSE_VERSION_INFO::lpszExtensionDesc) == AtRedirect - AtVersionText &&
                  sizeof(WEXOIsapiReference::Redirect) == AtDeviceId - AtRedirect &&
                  sizeof(WEXOIsapiReference::DeviceId) == AtExtensionId - AtDeviceId &&
                  sizeof(WEXOIsapiReference::ExtensionId) == AtHostName - AtExtensionId &&
                  sizeof(WEXOIsapiReference::HostName) == AtHostInetAddress - AtHostName &&
                  sizeof(WEXOIsapiReference::HostInetAddress) == AtHostInetPort - AtHostInetAddress &&
                  sizeof(WEXOIsapiReference::HostInetPort) == FileReferenceSize - AtHostInetPort,
              "reference texts");

// The fixed words and texts of the image, in both directions.
template <typename Reference, typename Visit>
void VisitFixedFields(Reference& r, Visit&& visit) {
    // The visitor's overloads choose by type between a word and a text, and Reference is const for
    // writing and plain for reading, so both directions share one list of offsets. The list counts
    // and slots are left out because WriteEntry and ReadEntry must treat them in pairs.
    visit(AtName, r.Name);
    visit(AtFile, r.File);
    visit(AtScript, r.Script);
    visit(AtUrlBase, r.UrlBase);
    visit(AtFlags, r.Flags);
    visit(AtVersionInfo, r.VersionInfo.dwExtensionVersion);
    visit(AtVersionText, r.VersionInfo.lpszExtensionDesc);
    visit(AtRedirect, r.Redirect);
    visit(AtDeviceId, r.DeviceId);
    visit(AtExtensionId, r.ExtensionId);
    visit(AtHostName, r.HostName);
    visit(AtHostInetAddress, r.HostInetAddress);
    visit(AtHostInetPort, r.HostInetPort);
}

void PutWord(uint8_t* image, uint32_t at, uint32_t value) { std::memcpy(image + at, &value, sizeof value); }

uint32_t GetWord(const uint8_t* image, uint32_t at) {
    uint32_t value;
    // Copied bytewise because an entry that follows strings can begin at any offset, where a
    // direct 32-bit load could be misaligned.
    std::memcpy(&value, image + at, sizeof value);
    return value;
}

struct ImageWriter {
    uint8_t* image;
    void operator()(uint32_t at, uint32_t value) const { PutWord(image, at, value); }
    template <size_t N>
    void operator()(uint32_t at, const char (&text)[N]) const {
        // At most N - 1 bytes are copied and no terminator is written: the zero after the text
        // comes from the image having been cleared first, as WriteEntry does.
        std::memcpy(image + at, text, strnlen(text, N - 1));
    }
};

struct ImageReader {
    const uint8_t* image;
    void operator()(uint32_t at, uint32_t& value) const { value = GetWord(image, at); }
    template <size_t N>
    void operator()(uint32_t at, char (&text)[N]) const {
        // The whole field is taken and its last byte forced to zero, so a damaged file cannot
        // leave a text without an end.
        std::memcpy(text, image + at, N);
        text[N - 1] = '\0';
    }
};

// Tells the reader that a pointer was set without storing its value, which would mean nothing in
// another process.
uint32_t Mark(const void* pointer) { return pointer ? PresentMark : 0; }

// ---- Writing ----

// The file is built whole in memory and put in place by a rename, so that a
// full disk leaves the file as it was, never a part of it.
void Put(std::string& out, const void* data, size_t size) { out.append(static_cast<const char*>(data), size); }

// A string with its zero; a missing one as one zero byte.
void PutString(std::string& out, const char* text) {
    // An empty text and a missing one give the same single zero byte here. The mark in the image
    // before it is what lets the reader bring back an empty string or a null pointer.
    if (text)
        out.append(text, std::strlen(text) + 1);
    else
        out.push_back('\0');
}

void WriteWEXOMessage(const WEXOMessage* list, uint32_t count, std::string& out) {
    if (!list)
        return;
    // The images of the whole list come before the first string, so the list is walked twice.
    // ReloadWEXOMessage reads in the same two passes, and both must change together.
    for (uint32_t n = 0; n < count; ++n) {
        uint8_t image[FileMessageSize] = {};
        // The size in memory depends on the width of a pointer, so the file gets its own 12
        // instead. A zero Size is kept as zero, which carries the mark of an end entry over to the
        // reader.
        PutWord(image, 0, list[n].Size ? FileMessageSize : 0);
        PutWord(image, 4, Mark(list[n].Language));
        PutWord(image, 8, Mark(list[n].Content));
        Put(out, image, sizeof image);
    }
    for (uint32_t n = 0; n < count; ++n) {
        PutString(out, list[n].Language);
        PutString(out, list[n].Content);
    }
}

// These overloads hide the only fields in which properties and status items differ, so WriteItems
// and ReloadItems serve both types.
void ItemWords(const WEXOIsapiProperty& p, uint32_t& a, uint32_t& b) { a = p.ReadAccess, b = p.WriteAccess; }
void ItemWords(const WEXOIsapiStatus& s, uint32_t& a, uint32_t& b) { a = s.Condition, b = s.Status; }
void SetItemWords(WEXOIsapiProperty& p, uint32_t a, uint32_t b) { p.ReadAccess = a, p.WriteAccess = b; }
void SetItemWords(WEXOIsapiStatus& s, uint32_t a, uint32_t b) { s.Condition = a, s.Status = b; }

template <typename Item>
void WriteItems(const Item* list, uint32_t count, std::string& out) {
    if (!list)
        return;
    for (uint32_t n = 0; n < count; ++n) {
        const Item& item = list[n];
        uint8_t image[FileItemSize] = {};
        uint32_t a, b;
        ItemWords(item, a, b);
        PutWord(image, 0, item.Size ? FileItemSize : 0);
        PutWord(image, 4, Mark(item.Name));
        // Count and slot are made to agree: a null list with a count of 3 is written as 0 and 0,
        // and so is a present list with a count of 0. ListFits refuses an entry in which only one
        // of them is zero.
        PutWord(image, 8, item.Description ? item.DescriptionCount : 0);
        PutWord(image, 12, item.DescriptionCount ? Mark(item.Description) : 0);
        PutWord(image, 16, a);
        PutWord(image, 20, b);
        Put(out, image, sizeof image);
    }
    for (uint32_t n = 0; n < count; ++n) {
        PutString(out, list[n].Name);
        // Writes nothing when the list is null or its count is 0, which matches the zero count and
        // slot stored in the item's image.
        WriteWEXOMessage(list[n].Description, list[n].DescriptionCount, out);
    }
}

// No total length is stored, so the end of an entry is found only by reading all its lists. The
// order of the calls below must therefore stay that of the table in ReadEntry.
void WriteEntry(const WEXOIsapiReference& r, std::string& out) {
    std::vector<uint8_t> image(FileReferenceSize, 0);
    PutWord(image.data(), AtSize, FileReferenceSize);
    VisitFixedFields(r, ImageWriter{image.data()});
    // As for the items, a count is written only with a present list and a slot only with a count,
    // so that the pair passes ListFits.
    PutWord(image.data(), AtDescriptionCount, r.Description ? r.DescriptionCount : 0);
    PutWord(image.data(), AtDescription, r.DescriptionCount ? Mark(r.Description) : 0);
    PutWord(image.data(), AtPropertiesCount, r.Properties ? r.PropertiesCount : 0);
    PutWord(image.data(), AtProperties, r.PropertiesCount ? Mark(r.Properties) : 0);
    PutWord(image.data(), AtStatusCount, r.Status ? r.StatusCount : 0);
    PutWord(image.data(), AtStatus, r.StatusCount ? Mark(r.Status) : 0);
    Put(out, image.data(), image.size());
    WriteWEXOMessage(r.Description, r.DescriptionCount, out);
    WriteItems(r.Properties, r.PropertiesCount, out);
    WriteItems(r.Status, r.StatusCount, out);
}

// ---- Reading ----

// A pool group for what one read builds; cleared when the read ends.
class TemporaryGroup {
public:
    // What Array and Text return, and the entries built from it, end with this object. Whatever
    // must last longer has to be copied first, as ForgetExtensionFile does with the names.
    explicit TemporaryGroup(WorkingSet* ws) : ws_(ws) {}
    ~TemporaryGroup() { TzkWexoClearPool(ws_->MemoryRoot, group_, tag, __LINE__); }
    TemporaryGroup(const TemporaryGroup&) = delete;
    TemporaryGroup& operator=(const TemporaryGroup&) = delete;
    template <typename T>
    T* Array(size_t count) {
        return static_cast<T*>(TzkWexoCallocMemory(&ws_->MemoryRoot, &group_, count, sizeof(T), tag, __LINE__));
    }
    char* Text(const char* text) { return TzkWexoDuplicateString(text, &ws_->MemoryRoot, &group_, tag, __LINE__); }
    // Lets ReadFileIntoPool put the file's bytes in the same group, so that one clearing frees
    // them with the lists.
    int* Group() { return &group_; }

private:
    WorkingSet* ws_;
    int group_ = MemoryGroupNew;
};

// The bytes of a file not yet read; nothing is taken that is not there.
class Cursor {
public:
    Cursor(const uint8_t* data, uint32_t length) : data_(data), length_(length) {}
    // Cannot wrap, because offset_ moves only after a check against what is left and so stays at
    // or below length_.
    uint32_t Left() const { return length_ - offset_; }
    // The size is compared as 64 bits before it is narrowed, so a large one is refused and not cut
    // to a small one. A refused call leaves the cursor where it was.
    const uint8_t* Take(uint64_t size) {
        if (size > Left())
            return nullptr;
        const uint8_t* at = data_ + offset_;
        offset_ += static_cast<uint32_t>(size);
        return at;
    }
    // The cursor stays in place because the word read is the first of the image, which ReadEntry
    // then takes whole from its start.
    bool PeekWord(uint32_t* value) const {
        if (Left() < sizeof *value)
            return false;
        *value = GetWord(data_, offset_);
        return true;
    }
    // A zero-terminated string wholly within what is left.
    const char* String() {
        const void* end = std::memchr(data_ + offset_, 0, Left());
        if (!end)
            return nullptr;
        const char* text = reinterpret_cast<const char*>(data_ + offset_);
        // The added 1 steps over the terminator: a two-letter text at offset 100 leaves the cursor
        // at 103.
        offset_ += static_cast<uint32_t>(static_cast<const uint8_t*>(end) - (data_ + offset_)) + 1;
        return text;
    }

private:
    const uint8_t* data_;
    uint32_t length_;
    uint32_t offset_ = 0;
};

// A list's images must fit in what is left; its count goes with its slot.
bool ListFits(const Cursor& cursor, uint32_t count, uint32_t slot, uint32_t entrySize) {
    // Dividing avoids an overflow that multiplying in 32 bits would have: 357913942 messages of 12
    // bytes come to 4294967304, which wraps to 8 and would seem to fit. With 120 bytes left at
    // most 10 messages pass. The bound also keeps a damaged count from asking for an allocation
    // out of proportion to the file.
    return (count != 0) == (slot != 0) && count <= cursor.Left() / entrySize;
}

bool ReloadWEXOMessage(Cursor& cursor, TemporaryGroup& pool, uint32_t count, uint32_t slot, WEXOMessage** out) {
    *out = nullptr;
    if (!ListFits(cursor, count, slot, FileMessageSize))
        return false;
    if (count == 0)
        return true;
    WEXOMessage* list = pool.Array<WEXOMessage>(count);
    // The presence marks stand in the images but are needed with the strings, which begin after
    // the last image, so they are kept here, two for each message: 2n for Language and 2n + 1 for
    // Content.
    std::vector<uint8_t> present(count * 2);
    for (uint32_t n = 0; n < count; ++n) {
        // Needs no null check: ListFits has just found room for all count images, and nothing else
        // moves the cursor in this loop.
        const uint8_t* image = cursor.Take(FileMessageSize);
        // The file's 12 is replaced by the size of the structure in this process; zero stays zero.
        list[n].Size = GetWord(image, 0) ? sizeof(WEXOMessage) : 0;
        present[2 * n] = GetWord(image, 4) != 0;
        present[2 * n + 1] = GetWord(image, 8) != 0;
    }
    for (uint32_t n = 0; n < count; ++n) {
        // Both strings are taken even where the mark says the pointer was missing, since the
        // writer put a zero byte there. Skipping it would shift everything read afterwards.
        const char* language = cursor.String();
        const char* content = language ? cursor.String() : nullptr;
        if (!content)
            return false;
        list[n].Language = present[2 * n] ? pool.Text(language) : nullptr;
        list[n].Content = present[2 * n + 1] ? pool.Text(content) : nullptr;
    }
    *out = list;
    // By now the list has been handed out, so a caller must go by the returned value and not by
    // whether the pointer is set.
    return CheckListCount(count, list);
}

template <typename Item>
bool ReloadItems(Cursor& cursor, TemporaryGroup& pool, uint32_t count, uint32_t slot, Item** out) {
    *out = nullptr;
    if (!ListFits(cursor, count, slot, FileItemSize))
        return false;
    if (count == 0)
        return true;
    Item* list = pool.Array<Item>(count);
    // Holds the Name and Description slots of item n at 2n and 2n + 1 until the second pass,
    // because the names and description lists follow the last item image.
    std::vector<uint32_t> marks(count * 2);
    for (uint32_t n = 0; n < count; ++n) {
        const uint8_t* image = cursor.Take(FileItemSize);
        list[n].Size = GetWord(image, 0) ? sizeof(Item) : 0;
        marks[2 * n] = GetWord(image, 4);
        // Stored unchecked for now; the second pass gives it with its slot to ReloadWEXOMessage,
        // which tests it against what is left at that point.
        list[n].DescriptionCount = GetWord(image, 8);
        marks[2 * n + 1] = GetWord(image, 12);
        SetItemWords(list[n], GetWord(image, 16), GetWord(image, 20));
    }
    for (uint32_t n = 0; n < count; ++n) {
        const char* name = cursor.String();
        if (!name)
            return false;
        list[n].Name = marks[2 * n] ? pool.Text(name) : nullptr;
        // Must come directly after the item's name: the description list lies between this name
        // and the next one.
        if (!ReloadWEXOMessage(cursor, pool, list[n].DescriptionCount, marks[2 * n + 1], &list[n].Description))
            return false;
    }
    *out = list;
    // Lists with a count were checked while they were read; this pass also puts those without one,
    // a count of 0 and a null pointer, to CheckListCount. The last item is left out: of 3 items, 0
    // and 1 are tested.
    for (uint32_t n = 0; n + 1 < count; ++n)
        if (!CheckListCount(list[n].DescriptionCount, list[n].Description))
            return false;
    return CheckListCount(count, list);
}

bool ReloadPropertyList(Cursor& cursor, TemporaryGroup& pool, uint32_t count, uint32_t slot, WEXOIsapiProperty** out) {
    return ReloadItems(cursor, pool, count, slot, out);
}

bool ReloadStatusList(Cursor& cursor, TemporaryGroup& pool, uint32_t count, uint32_t slot, WEXOIsapiStatus** out) {
    return ReloadItems(cursor, pool, count, slot, out);
}

// End and Error both stop WalkEntries; the difference is that an Error has been traced.
enum class Next { Entry, End, Error };

// The next entry with its lists rebuilt in the pool; entry points, Next and
// Handle are left clear.
Next ReadEntry(const WorkingSet* ws, Cursor& cursor, TemporaryGroup& pool, WEXOIsapiReference* entry) {
    uint32_t size;
    // Fewer than four bytes left, or a size word of zero, ends the file quietly and not as an
    // error.
    if (!cursor.PeekWord(&size) || size == 0)
        return Next::End;
    // Any size but 2036 is refused. As the image length is also the step to what follows, no later
    // entry could be found behind a wrong one.
    const uint8_t* image = size == FileReferenceSize ? cursor.Take(FileReferenceSize) : nullptr;
    if (!image) {
        if (DebugCategoryEnabled(DebugIsapi | DebugConfiguration))
            TzkWexoDebugPrint("%s: ReloadIsapiExtension size %08X(%08X) error\n", ws->Name, size, FileReferenceSize);
        return Next::Error;
    }
    *entry = WEXOIsapiReference();
    // Set to the size of the structure in memory; the size word in the image describes the file's
    // layout.
    entry->Size = sizeof *entry;
    VisitFixedFields(*entry, ImageReader{image});
    // The table holds the lists in file order, and each step begins where the one before left the
    // cursor, so rows cannot be swapped. Each function sets the entry's count along with its list.
    // The lambdas capture nothing, which lets them be plain function pointers.
    const struct {
        bool (*reload)(Cursor&, TemporaryGroup&, uint32_t, uint32_t, WEXOIsapiReference*);
        const char* error;
    } lists[] = {
        {[](Cursor& c, TemporaryGroup& p, uint32_t n, uint32_t s, WEXOIsapiReference* e) {
             e->DescriptionCount = n;
             return ReloadWEXOMessage(c, p, n, s, &e->Description);
         },
         "description error"},
        {[](Cursor& c, TemporaryGroup& p, uint32_t n, uint32_t s, WEXOIsapiReference* e) {
             e->PropertiesCount = n;
             return ReloadPropertyList(c, p, n, s, &e->Properties);
         },
         "properties error"},
        {[](Cursor& c, TemporaryGroup& p, uint32_t n, uint32_t s, WEXOIsapiReference* e) {
             e->StatusCount = n;
             return ReloadStatusList(c, p, n, s, &e->Status);
         },
         "status error"},
    };
    // Goes row by row with the table above: row n gives the count and slot offsets for list n.
    const uint32_t at[][2] = {{AtDescriptionCount, AtDescription},
                              {AtPropertiesCount, AtProperties},
                              {AtStatusCount, AtStatus}};
    for (size_t n = 0; n < sizeof lists / sizeof lists[0]; ++n) {
        // The image is still readable after the cursor has moved on, because Take returns a
        // pointer into the file's bytes and copies nothing.
        if (!lists[n].reload(cursor, pool, GetWord(image, at[n][0]), GetWord(image, at[n][1]), entry)) {
            if (DebugCategoryEnabled(DebugIsapi | DebugConfiguration))
                TzkWexoDebugPrint("%s: ReloadIsapiExtension '%s' %s\n", ws->Name, entry->Name, lists[n].error);
            return Next::Error;
        }
    }
    return Next::Entry;
}

// Opens the file with its lock and reads it whole into the pool; an empty
// file is tried again after a pause while attempts are left.
uint8_t* ReadExtensionFile(WorkingSet* ws, const std::string& path, int attempts, TemporaryGroup& pool,
                           uint32_t* length) {
    *length = 0;
    if (path.empty())
        return nullptr;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // The open call takes a pointer to characters it may change, so it gets a copy and the
        // caller's path stays const.
        std::string name = path;
        int fd = TzkWexoOpenSharedFileWithWait(&name[0], O_RDONLY, OSLockRead, 0664, ConfigurationWaitSeconds);
        if (fd < 0)
            return nullptr;
        uint8_t* data = ReadFileIntoPool(ws, fd, length, pool.Group());
        // Asked while the file is still open, to tell an empty file from a failed read: only the
        // empty one is worth another attempt. TzkWexoSaveIsapiExtension can leave one for a
        // moment, as it creates a missing file before the rename brings the contents.
        bool empty = OSFileLength(fd) == 0;
        OSClose(fd);
        if (data || !empty)
            return data;
        // The file has been closed by now, so its lock does not hold up a writer during the pause.
        if (attempt < attempts)
            OSSleep(EmptyFilePauseMilliseconds);
    }
    return nullptr;
}

// Hands each entry of the file to the visitor until it answers false or an
// entry is bad.
void WalkEntries(WorkingSet* ws, const uint8_t* data, uint32_t length, TemporaryGroup& pool,
                 const std::function<bool(WEXOIsapiReference*)>& visit) {
    Cursor cursor(data, length);
    // One entry object serves the whole walk and is overwritten for the next entry, so a visitor
    // must not keep its address.
    WEXOIsapiReference* entry = pool.Array<WEXOIsapiReference>(1);
    // Entries are visited as they are read, not after the whole file has been checked: when the
    // third is bad, the first two have already had their effect.
    while (cursor.Left() > 0 && ReadEntry(ws, cursor, pool, entry) == Next::Entry)
        if (!visit(entry))
            break;
}

// A file is this host's when it holds its first entry whole and that
// entry's host name is the server's.
bool WrittenByThisHost(const WorkingSet* ws, const uint8_t* data, uint32_t length) {
    if (length < sizeof(uint32_t))
        return false;
    uint32_t size = GetWord(data, AtSize);
    // A file cut inside its first entry answers false, and the reload then removes it.
    if (length < size)
        return false;
    // A first entry of another size has no host name at a known place, so the file counts as this
    // host's and is not removed for that; ReadEntry takes no entry from it.
    if (size != FileReferenceSize)
        return true;
    char host[sizeof(WEXOIsapiReference::HostName)];
    // Within the data, since the length is at least 2036 here and the host name ends at 1996.
    std::memcpy(host, data + AtHostName, sizeof host);
    host[sizeof host - 1] = '\0';
    return std::strcmp(host, ws->HostName) == 0;
}

void RemoveFile(const WorkingSet* ws, const std::string& path, const char* why) {
    if (DebugCategoryEnabled(DebugIsapi | DebugConfiguration))
        TzkWexoDebugPrint("%s: %s removed, %s\n", ws->Name, path.c_str(), why);
    unlink(path.c_str());
}

std::string OwnPrefix(const WorkingSet* ws) {
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(&ws->HostNetIp);
    char text[64];
    // The address is printed byte by byte in memory order, so the result does not depend on the
    // machine's byte order. The longest text, with four three-digit parts and an 11-character
    // number, has 34 characters and fits the 64.
    std::snprintf(text, sizeof text, "/Proxy/%d_%d_%d_%d/%d", ip[0], ip[1], ip[2], ip[3],
                  static_cast<int>(CurrentPort(ws)));
    return text;
}

}  // namespace

std::string ExtensionFilePath(const WorkingSet* ws, uint32_t configurationId) {
    // Without a directory the path is empty, and the callers take that to mean that there is no
    // file.
    if (!ws->StartupInfo || !ws->StartupInfo->WBEMDirectory[0])
        return std::string();
    char digits[8];
    return std::string(ws->StartupInfo->WBEMDirectory) + "/EX" + EncodeBase32(configurationId, digits, 6) + ".CFG";
}

// A false answer, also given when there is no directory, makes the configuration write drop that
// instance's record.
bool ExtensionFileExists(const WorkingSet* ws, uint32_t configurationId) {
    std::string path = ExtensionFilePath(ws, configurationId);
    struct stat information;
    return !path.empty() && OSStat(path.c_str(), &information) == 0;
}

void TzkWexoSaveIsapiExtension(WorkingSet* ws) {
    if (!ws)
        return;
    std::string own = OwnPrefix(ws);
    std::string path = ExtensionFilePath(ws, ws->ConfigurationId);
    if (path.empty())
        return;
    std::string contents;
    // Entries learned from other instances stand in the same registry. The exact comparison of
    // Redirect with this process's address and port keeps them out, so no instance publishes
    // another's extensions as its own.
    for (const WEXOIsapiReference* r = ws->Extensions; r; r = r->Next)
        if (own == r->Redirect)
            WriteEntry(*r, contents);
    // With no entry of its own the instance leaves an existing file as it is and creates none.
    if (contents.empty())
        return;
    // The lock of the file in place keeps readers and other writers out
    // while the new one replaces it.
    int fd = TzkWexoOpenSharedFileWithWait(&path[0], O_RDWR | O_CREAT, OSLockWrite, 0664, ConfigurationWaitSeconds);
    // Without the lock nothing is replaced, and the earlier contents stay.
    bool written = fd >= 0 && ReplaceFileContents(path.c_str(), contents.data(), contents.size(), 0664);
    // Saved before the close, which could change errno and so the cause that is traced.
    int cause = errno;
    if (fd >= 0)
        OSClose(fd);
    if (!written && DebugCategoryEnabled(DebugIsapi | DebugConfiguration))
        TzkWexoDebugPrint("%s: cannot write %s: %s\n", ws->Name, path.c_str(), std::strerror(cause));
}

// The port chooses what happens to the file's entries: -1 registers them with the port text "-1",
// 0 removes the file, and any other value registers them under that port, provided it is bound and
// is not this instance's own.
void TzkWexoReloadIsapiExtension(WorkingSet* ws, uint32_t configurationId, int port) {
    if (!ws)
        return;
    std::string path = ExtensionFilePath(ws, configurationId);
    if (path.empty())
        return;
    TemporaryGroup pool(ws);
    uint32_t length = 0;
    uint8_t* data = ReadExtensionFile(ws, path, ReloadAttempts, pool, &length);
    if (!data)
        return;
    if (!WrittenByThisHost(ws, data, length)) {
        RemoveFile(ws, path, "not of this host");
        return;
    }
    WalkEntries(ws, data, length, pool, [&](WEXOIsapiReference* entry) {
        if (port == -1) {
            CopyCut(entry->HostInetPort, DeletedPort, sizeof entry->HostInetPort);
        } else if (port == 0) {
            // Runs from the first entry's visit and ends the walk, so nothing is registered. A
            // file without a readable entry is not visited and stays.
            RemoveFile(ws, path, "port is 0");
            return false;
        } else {
            // The address and redirect stored by the writing process are cleared and its port is
            // replaced, so the registration starts from the port given by the caller.
            entry->HostInetAddress[0] = '\0';
            entry->Redirect[0] = '\0';
            std::snprintf(entry->HostInetPort, sizeof entry->HostInetPort, "%u", static_cast<unsigned>(port) & 0xFFFF);
            // An instance that no longer listens cannot serve its extensions, so its file goes
            // before anything from it is registered.
            if (!TzkWexoIsPortBound(static_cast<unsigned>(port), ws)) {
                RemoveFile(ws, path, "no listener");
                return false;
            }
            // This instance's own extensions are not learned from its file. The test follows the
            // listener check, so the file stays in place.
            if (static_cast<unsigned>(port) == CurrentPort(ws))
                return false;
        }
        // Held for one registration at a time; opening the file, with its possible waits and
        // pauses, happens outside the section.
        OSCriticalSection(SectionWorkingSet, tag, __LINE__);
        int result = TzkWexoRegisterIsapiReference(ws, entry, nullptr);
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
        // Any other result ends the walk, while the entries registered before it remain.
        return result == IsapiRegistered;
    });
}

int IsapiInConfigurationFile(WorkingSet* ws, uint32_t configurationId, const WEXOIsapiReference* reference) {
    if (!ws || !reference)
        return 0;
    TemporaryGroup pool(ws);
    uint32_t length = 0;
    // A single attempt: an empty file answers "not found" at once, without the pause that a reload
    // allows.
    uint8_t* data = ReadExtensionFile(ws, ExtensionFilePath(ws, configurationId), 1, pool, &length);
    if (!data)
        return 0;
    unsigned long port = std::strtoul(reference->HostInetPort, nullptr, 10);
    bool found = false;
    WalkEntries(ws, data, length, pool, [&](WEXOIsapiReference* entry) {
        // Ports are compared as numbers and names without regard to case, so "080" matches "80". A
        // port text without digits counts as 0.
        found = std::strtoul(entry->HostInetPort, nullptr, 10) == port && strcasecmp(entry->Name, reference->Name) == 0;
        return !found;
    });
    return found ? 1 : 0;
}

// Called while the configuration file is being written, for a record marked as deleted. The names
// are gathered before anything is purged, since they can be learned only from the file that is
// removed at the end.
void ForgetExtensionFile(WorkingSet* ws, uint32_t configurationId) {
    std::string path = ExtensionFilePath(ws, configurationId);
    std::vector<std::string> names;
    {
        TemporaryGroup pool(ws);
        uint32_t length = 0;
        if (uint8_t* data = ReadExtensionFile(ws, path, 1, pool, &length))
            WalkEntries(ws, data, length, pool, [&](WEXOIsapiReference* entry) {
                // One leading slash is dropped, so "/status" is purged as "status". The
                // std::string copy outlives the pool, which ends with this block.
                names.emplace_back(entry->Name[0] == '/' ? entry->Name + 1 : entry->Name);
                return true;
            });
    }
    // An entry named "/" leaves an empty name, which is passed over.
    for (const std::string& name : names)
        if (!name.empty())
            PurgeExtensionCache(ws, name.c_str());
    struct stat information;
    // A file that could not be read is removed as well, though no cache is purged for it. The test
    // beforehand keeps a removal from being traced when there is no file.
    if (!path.empty() && OSStat(path.c_str(), &information) == 0)
        RemoveFile(ws, path, "record deleted");
}
