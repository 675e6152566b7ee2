/*
 * Keeps cookies in one jar file that is read whole and, to store a cookie, written anew.
 * TzkWexoClientManageCookie enters the critical section, locks the jar and parses it into records
 * in memory; then it either adds the matching cookies to the request or writes a new jar and
 * renames it over the old one. The section is needed besides the file lock, because that lock
 * belongs to the process and does not hold off its other threads. Record order matters: cookies
 * are sent in file order, and a new one is placed by name and path.
 */
#include "webserver/client/CookieJar.h"

#include "webserver/core/DebugLog.h"
#include "webserver/client/HttpClient.h"
#include "webserver/http/HttpUrl.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "webserver/core/TempFiles.h"
#include "webserver/core/WorkingSet.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* const tag = "cookie";
// The index becomes the item's type, so the order must follow CookieExpires to CookieSecure, 0 to
// 3.
const char* const attributeNames[] = {"expires", "path", "domain", "secure"};

bool Traced() { return DebugCategoryEnabled(DebugClientCookie) != 0; }

// Holds copies, because the items that ParseCookie fills only point into the text it was given.
struct FirstCookie {
    bool hasName = false;
    bool hasPath = false;
    std::string name, value, path;
};

// Looks at cookie number 1 only: "a=1; path=/x; b=2" gives a with path /x, and b is left out.
FirstCookie FirstCookieOf(const char* text) {
    FirstCookie cookie;
    CookieItem items[CookieItemsMost];
    int count = 0;
    ParseCookie(text, items, CookieItemsMost, &count);
    if (const CookieItem* pair = FindCookieAttribute(items, count, 1, CookieNameValue)) {
        cookie.hasName = pair->NameLength > 0;
        cookie.name.assign(pair->Name, static_cast<size_t>(pair->NameLength));
        cookie.value.assign(pair->Value, static_cast<size_t>(pair->ValueLength));
    }
    if (const CookieItem* path = FindCookieAttribute(items, count, 1, CookiePath)) {
        cookie.hasPath = true;
        cookie.path.assign(path->Value, static_cast<size_t>(path->ValueLength));
    }
    return cookie;
}

struct JarRecord {
    std::string url;
    std::string text;
    bool thisHost = false;
    FirstCookie cookie;
};

struct Jar {
    std::vector<JarRecord> records;
    std::string rest;  // what follows a record that could not be read, kept as it is
};

// The bytes go through unsigned char so that values above 127 do not turn negative; the top one is
// widened first because shifting it 24 places could overflow an int.
uint32_t Little32(const char* bytes) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void PutLittle32(char* bytes, uint32_t value) {
    for (int n = 0; n < 4; ++n)
        bytes[n] = static_cast<char>((value >> (8 * n)) & 0xFF);
}

std::string HostPart(const char* url) {
    const char* host = nullptr;
    int length = 0;
    if (!SplitUrl(url, &host, &length, nullptr, nullptr))
        return std::string();
    return std::string(host, static_cast<size_t>(length));
}

bool SameHost(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool SameName(const std::string& a, const std::string& b) { return SameHost(a, b); }

void ParseJar(const std::string& data, const std::string& host, Jar& jar) {
    size_t at = 0;
    while (at + 8 <= data.size()) {
        uint32_t mark = Little32(&data[at]);
        uint32_t length = Little32(&data[at + 4]);
        // Reading stops at the first record that does not fit, since the start of the next one is
        // then unknown; the remainder goes into rest and is written back unchanged.
        if (mark != CookieMark) {
            if (Traced())
                TzkWexoDebugPrint("TzkWexoClientManageCookie[%dw]: '%s' bad mark %08X\n", 0, CookieJarName, mark);
            break;
        }
        // The subtraction cannot wrap, because the loop condition keeps at + 8 within the data.
        if (length == 0 || length > data.size() - at - 8)
            break;
        const char* body = &data[at + 8];
        // Both terminators must lie inside the record. With a URL of 9 characters and a cookie of
        // 3, length is 14: the first is at offset 9, and the second is sought in the 4 bytes from
        // offset 10 and found at 13.
        const void* urlEnd = std::memchr(body, '\0', length);
        const void* textEnd =
            urlEnd ? std::memchr(static_cast<const char*>(urlEnd) + 1, '\0',
                                 length - static_cast<size_t>(static_cast<const char*>(urlEnd) + 1 - body))
                   : nullptr;
        if (!textEnd)
            break;
        JarRecord record;
        record.url.assign(body, static_cast<const char*>(urlEnd));
        record.text.assign(static_cast<const char*>(urlEnd) + 1, static_cast<const char*>(textEnd));
        record.thisHost = SameHost(HostPart(record.url.c_str()), host);
        record.cookie = FirstCookieOf(record.text.c_str());
        jar.records.push_back(std::move(record));
        // Steps by the stored length, 8 + 14 = 22 in that example, not by where the second text
        // ended.
        at += 8 + length;
    }
    jar.rest = data.substr(std::min(at, data.size()));
}

std::string JarDirectory(WorkingSet* ws) {
    if (ws->StartupInfo && ws->StartupInfo->WBEMDirectory[0])
        return ws->StartupInfo->WBEMDirectory;
    char base[260];
    return OSGetBaseDirectory(base, sizeof base);
}

// Opens the jar (made empty when missing) under a whole-file write lock,
// trying again until the wait is over; -1 when it cannot be had. A jar that
// was replaced while this process waited is opened again.
int LockJar(const std::string& path, int waitSeconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    for (;;) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return -1;
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // F_SETLK returns at once instead of blocking, which lets the deadline below bound the
        // wait.
        if (fcntl(fd, F_SETLK, &lock) == 0) {
            // A rename gives the jar's name another inode, so a lock won on the replaced file
            // would guard nothing. Equal device and inode numbers show that the locked file is
            // still the one under the name.
            struct stat held, named;
            if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino)
                return fd;
        }
        close(fd);
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool ReadWhole(int fd, std::string& data) { return lseek(fd, 0, SEEK_SET) == 0 && ReadAll(fd, &data); }

// Where the new cookie goes: in place of the host's cookie of the same
// name; else before the host's first cookie whose path begins the new
// path; else after the host's first block of records; else at the end.
// *replace tells whether the record at the place is dropped.
size_t PlaceOf(const Jar& jar, const FirstCookie& cookie, bool* replace) {
    *replace = false;
    const std::vector<JarRecord>& records = jar.records;
    // The name search goes through all records before any path is looked at, and the path plays no
    // part in it: sid with path /b replaces sid with path /a.
    for (size_t n = 0; n < records.size(); ++n)
        if (records[n].thisHost && records[n].cookie.hasName && SameName(records[n].cookie.name, cookie.name)) {
            *replace = true;
            return n;
        }
    for (size_t n = 0; n < records.size(); ++n) {
        const FirstCookie& stored = records[n].cookie;
        // Keeps a longer path ahead of the shorter one it extends: a new /app/x goes before a
        // stored /app.
        if (records[n].thisHost && stored.hasPath && cookie.hasPath && stored.path.size() <= cookie.path.size() &&
            strncasecmp(stored.path.data(), cookie.path.data(), stored.path.size()) == 0)
            return n;
    }
    // With records of hosts B, A, A, B and a new cookie for A, the first loop stops at 1 and the
    // second at 3, the place returned.
    size_t n = 0;
    while (n < records.size() && !records[n].thisHost)
        ++n;
    if (n == records.size())
        return n;
    while (n < records.size() && records[n].thisHost)
        ++n;
    return n;
}

void AddStoredCookies(HTTPClient* client, const Jar& jar, const char* path) {
    if (!*path)
        path = "/";
    for (const JarRecord& record : jar.records) {
        if (!record.thisHost || !record.cookie.hasName)
            continue;
        // A cookie without a path is sent for every path of its host.
        const std::string& cookiePath = record.cookie.path;
        // Compares over the stored path's length, so /app matches /app/x. A shorter request path
        // differs at its terminator and is not read beyond it.
        if (record.cookie.hasPath && strncasecmp(path, cookiePath.c_str(), cookiePath.size()) != 0)
            continue;
        std::string pair = record.cookie.name + "=" + record.cookie.value;
        TzkWexoClientAddHeader(client, "Cookie", pair.c_str(), nullptr);
    }
}

void StoreCookie(HTTPClient* client, const Jar& jar, const std::string& directory, const char* text) {
    std::string jarPath = directory + "/" + CookieJarName;
    std::string updatePath = directory + "/" + CookieUpdateName;
    if (Traced())
        TzkWexoDebugPrint("TzkWexoClientManageCookie[%dw]: update to '%s'\n", client->Socket, updatePath.c_str());
    // Every writer of the update file holds the jar's lock: one left behind
    // is from a process that ended, and is replaced.
    int update = CreateExclusiveFile(updatePath.c_str());
    if (update < 0)
        return;
    bool replace = false;
    size_t place = PlaceOf(jar, FirstCookieOf(text), &replace);
    bool ok = true;
    // Runs one step past the last record so that a place at the end is reached too. With three
    // records and place 1 the order written is 0, new, 1, 2; with replace it is 0, new, 2.
    for (size_t n = 0; n <= jar.records.size() && ok; ++n) {
        if (n == place) {
            if (Traced())
                TzkWexoDebugPrint("TzkWexoClientManageCookie[%dw]: write Cookie\n", client->Socket);
            ok = WriteCookie(update, client->FullUrl, text);
            if (replace)
                continue;
        }
        if (n < jar.records.size())
            ok = ok && WriteCookie(update, jar.records[n].url.c_str(), jar.records[n].text.c_str());
    }
    // The content is flushed to disk before the rename, or a crash could leave the jar's name on a
    // file whose data never arrived.
    ok = ok && WriteAll(update, jar.rest.data(), jar.rest.size()) && fsync(update) == 0;
    ok = close(update) == 0 && ok;
    // The rename swaps the jar in one step. After any failure the old jar stays as it was, and the
    // incomplete update file is removed.
    if (!ok || rename(updatePath.c_str(), jarPath.c_str()) != 0)
        unlink(updatePath.c_str());
}

}  // namespace

// The items point into text, which must outlive them. "sid=7; path=/app; x=2" gives sid as
// CookieNameValue number 1, path as CookiePath number 1 and x as CookieNameValue number 2.
int ParseCookie(const char* text, CookieItem* items, int maximum, int* count) {
    int found = 0;
    int number = 0;
    if (count)
        *count = 0;
    if (!text || !items || maximum <= 0)
        return 0;
    if (Traced())
        TzkWexoDebugPrint("ParseCookie: Cookie '%s'\n", "*****");
    const char* at = text;
    while (*at) {
        const char* end = std::strchr(at, ';');
        if (!end)
            end = at + std::strlen(at);
        const char* name = at;
        while (name < end && (*name == ' ' || *name == '\t'))
            ++name;
        // The first '=' divides name from value, so "a=b=c" has the value b=c; without one, as in
        // "secure", the value is empty.
        const char* equals = std::find(name, end, '=');
        if (equals == end)
            equals = nullptr;
        const char* nameEnd = equals ? equals : end;
        while (nameEnd > name && (nameEnd[-1] == ' ' || nameEnd[-1] == '\t'))
            --nameEnd;
        const char* value = equals ? equals + 1 : end;
        while (value < end && (*value == ' ' || *value == '\t'))
            ++value;
        const char* valueEnd = end;
        while (valueEnd > value && (valueEnd[-1] == ' ' || valueEnd[-1] == '\t'))
            --valueEnd;
        // A piece without a name, as between two semicolons or in "=5", yields no item.
        if (nameEnd > name) {
            // Tested only when another named item turns up, so a text with exactly maximum items
            // still returns 0. The items found so far stay valid.
            if (found == maximum) {
                if (count)
                    *count = found;
                return 1;
            }
            int type = CookieNameValue;
            size_t length = static_cast<size_t>(nameEnd - name);
            for (int t = 0; t < 4; ++t)
                if (std::strlen(attributeNames[t]) == length && strncasecmp(name, attributeNames[t], length) == 0)
                    type = t;
            // Raised before the item is stored, so pairs count from 1 and the attributes after a
            // pair share its number. An attribute ahead of the first pair gets 0.
            if (type == CookieNameValue)
                ++number;
            items[found++] = {type, number, name, static_cast<int>(length), value, static_cast<int>(valueEnd - value)};
        }
        at = *end ? end + 1 : end;
    }
    if (count)
        *count = found;
    return 0;
}

const CookieItem* FindCookieAttribute(const CookieItem* items, int count, int number, int type) {
    for (int n = 0; items && n < count; ++n) {
        if (items[n].Number == number && items[n].Type == type) {
            if (Traced())
                TzkWexoDebugPrint(
                    "FindCookieAttribute: Number %d Attribute %d found\n    Name   = %*.*s\n    Value  = %s\n", number,
                    type, items[n].NameLength, items[n].NameLength, items[n].Name, "*****");
            return &items[n];
        }
    }
    if (Traced())
        TzkWexoDebugPrint("FindCookieAttribute: Number %d Attribute %d not found\n", number, type);
    return nullptr;
}

bool WriteCookie(int descriptor, const char* url, const char* cookie) {
    if (descriptor == -1 || !url || !cookie)
        return false;
    // Both lengths include the terminator, and the 8 header bytes are not part of the stored
    // length, just as ParseJar reads it back.
    size_t urlLength = std::strlen(url) + 1;
    size_t cookieLength = std::strlen(cookie) + 1;
    std::string record(8, '\0');
    PutLittle32(&record[0], CookieMark);
    PutLittle32(&record[4], static_cast<uint32_t>(urlLength + cookieLength));
    record.append(url, urlLength);
    record.append(cookie, cookieLength);
    bool written = WriteAll(descriptor, record.data(), record.size());
    if (Traced())
        TzkWexoDebugPrint("WriteCookie: bytesWritten %d == length %d + %d\nurl[%d]: %s\ncookie[%d]: %s\n",
                          written ? static_cast<int>(record.size()) : -1, static_cast<int>(urlLength),
                          static_cast<int>(cookieLength), static_cast<int>(urlLength), url,
                          static_cast<int>(cookieLength), "*****");
    return written;
}

void TzkWexoClientManageCookie(HTTPClient* client, char* text) {
    if (!client || !client->FullUrl || !client->ws)
        return;
    std::string directory = JarDirectory(client->ws);
    std::string jarPath = directory + "/" + CookieJarName;
    const char* path = nullptr;
    std::string host;
    {
        const char* hostStart = nullptr;
        int hostLength = 0, pathLength = 0;
        if (!SplitUrl(client->FullUrl, &hostStart, &hostLength, &path, &pathLength))
            return;
        host.assign(hostStart, static_cast<size_t>(hostLength));
    }
    // From here on the function must run to its end: an early return would leave the section held.
    OSCriticalSection(SectionSharedFiles, tag, __LINE__);
    if (Traced()) {
        TzkWexoDebugPrint("TzkWexoClientManageCookie[%dw]: '%s'\n", client->Socket, jarPath.c_str());
        TzkWexoDebugPrint("TzkWexoClientManageCookie[%dw]: HttpClient->FullUrl '%s'\n", client->Socket,
                          client->FullUrl);
        TzkWexoDebugPrint("TzkWexoClientManageCookie[%dw]: %s cookie\n", client->Socket, text ? "write" : "read");
    }
    int jarDescriptor = LockJar(jarPath, CookieJarWaitSeconds);
    // A jar another process keeps locked is left alone: storing without
    // its records would lose them.
    if (jarDescriptor >= 0) {
        std::string data;
        Jar jar;
        // If the jar cannot be read whole nothing is stored, since rewriting it from partial data
        // would drop records.
        if (ReadWhole(jarDescriptor, data)) {
            ParseJar(data, host, jar);
            if (text)
                StoreCookie(client, jar, directory, text);
            else
                AddStoredCookies(client, jar, path);
        }
        // Closing gives up the lock, so it comes after the rename; a process that was waiting then
        // finds the inode changed and opens the new jar.
        close(jarDescriptor);
    }
    OSEndCriticalSection(SectionSharedFiles, tag, __LINE__);
}
