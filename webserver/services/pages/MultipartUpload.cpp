// Storing the file parts of a "multipart/form-data" POST body for an
// extension (request 2014): the body is read line by line through one
// 2048-byte line buffer, each part's header names its field and client
// file, and the file lands in the extension's target directory.
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSLayer.h"
#include "webserver/core/SharedFileOpen.h"
#include "webserver/http/WebServicesRequests.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A line buffer holds 2047 characters and the closing zero; a longer line reaches the caller in
// several pieces.
constexpr int LineSize = 2048;
// Counts the closing zero: a path of 260 characters or more is refused while the header is parsed,
// so Finish never cuts one short. The caller's output buffer must hold this many bytes.
constexpr int PathMost = 260;
constexpr int OpenWaitSeconds = 3;
constexpr uint32_t FlagMakeWritable = 1;
constexpr uint32_t FlagReadOnlyAfter = 2;

// The body as the line reader sees it: what came with the request, then
// refills from the connection.
struct BodyReader {
    EXTENSION_CONTROL_BLOCK* ecb;
    // Bytes from position up to fill are still unread. received counts the body bytes obtained so
    // far, including those that came with the request, and is measured against cbTotalBytes.
    std::vector<char> buffer;
    uint32_t fill = 0;
    uint32_t position = 0;
    uint32_t received = 0;
};

// The part being stored.
struct Upload {
    int phase = 0;       // 0 before the first boundary, 1 in a header, 2 in a body
    std::string target;  // the file a matching part goes to
    int fd = -1;
    // Cleared by OpenTarget even when the open fails, so that a failed open, with its wait, is not
    // repeated for each further line of the part.
    bool ready = true;
    // Set from the caller's flags, or by OpenTarget when it had to make a read-only file writable;
    // Finish then sets the mode to 0444.
    bool restoreReadOnly = false;
    std::string pending;  // lines not yet written: the file is written in blocks
};

constexpr size_t WriteBlock = 64 * 1024;

void WritePending(Upload& upload) {
    for (size_t at = 0; upload.fd >= 0 && at < upload.pending.size();) {
        ssize_t n = write(upload.fd, upload.pending.data() + at, upload.pending.size() - at);
        // An interrupted write is tried again from the same offset.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // A write may take fewer bytes than it was offered, so the loop goes on from where it
        // stopped.
        at += static_cast<size_t>(n);
    }
    upload.pending.clear();
}

bool TracedUpload() { return DebugCategoryEnabled(DebugHttp | DebugHttpSummary) != 0; }

int SocketOf(EXTENSION_CONTROL_BLOCK* ecb) { return static_cast<HTTPRequest*>(ecb->ConnID)->Socket; }

// Lexically normalised relative path under the target; empty when it is
// absolute, empty or would climb out of the target.
std::string InsideTarget(const std::string& relative) {
    // Resolves the path on its text alone, without asking the file system: "a/./b//../c" becomes
    // "a/c", while "a/../../b" gives an empty string because the second ".." finds nothing left to
    // remove.
    if (relative.empty() || relative[0] == '/')
        return std::string();
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= relative.size()) {
        size_t slash = relative.find('/', at);
        std::string part = relative.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (part == "..") {
            if (parts.empty())
                return std::string();
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : "/") + part;
    return out;
}

// Closes the file of the current part. Body lines are stored with their line ends, but the line
// break before a boundary belongs to the boundary, so the last two bytes are cut: "abc" and its
// break make 5 bytes, truncated to 3. The pending lines must be written first, because the file
// position serves as the length.
void Finish(EXTENSION_CONTROL_BLOCK* ecb, Upload& upload, char* output) {
    WritePending(upload);
    off_t end = lseek(upload.fd, 0, SEEK_CUR);
    if (end >= 2 && ftruncate(upload.fd, end - 2) != 0)
        end = 0;
    if (TracedUpload())
        TzkWexoDebugPrint("ProcessMultiFormData[%d]: '%s', length %d\n", SocketOf(ecb), upload.target.c_str(),
                          static_cast<int>(end >= 2 ? end - 2 : 0));
    close(upload.fd);
    upload.fd = -1;
    if (upload.restoreReadOnly && chmod(upload.target.c_str(), 0444) != 0 && TracedUpload())
        TzkWexoDebugPrint("ProcessMultiFormData[%d]: chmod on %s failed (rdonly)\n", SocketOf(ecb),
                          upload.target.c_str());
    // A name in output is also how ProcessMultiFormData knows at the end that a file was stored;
    // with several files the last one stays.
    std::snprintf(output, PathMost, "%s", upload.target.c_str());
    upload.target.clear();
    upload.ready = true;
}

void OpenTarget(EXTENSION_CONTROL_BLOCK* ecb, Upload& upload, uint32_t flags) {
    for (char& c : upload.target)
        if (c == '\\')
            c = '/';
    if (TracedUpload())
        TzkWexoDebugPrint("ProcessMultiFormData[%d]: opening '%s'\n", SocketOf(ecb), upload.target.c_str());
    struct stat information;
    // Only a regular file without a single write bit is changed. lstat looks at a symbolic link
    // itself, so the mode of the file behind it is left alone, just as O_NOFOLLOW below refuses to
    // open a link.
    if ((flags & FlagMakeWritable) && lstat(upload.target.c_str(), &information) == 0 && S_ISREG(information.st_mode) &&
        (information.st_mode & 0222) == 0) {
        if (chmod(upload.target.c_str(), 0664) != 0) {
            if (TracedUpload())
                TzkWexoDebugPrint("ProcessMultiFormData[%d]: chmod on %s failed\n", SocketOf(ecb),
                                  upload.target.c_str());
        } else {
            upload.restoreReadOnly = true;
        }
    }
    std::string path = upload.target;
    upload.fd = TzkWexoOpenSharedFileWithWait(&path[0], O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                              OSLockWrite, 0664, OpenWaitSeconds);
    upload.ready = false;
}

}  // namespace

// Works in place: the closing quote is overwritten with a zero and the result points into the
// given text, so it lives only as long as that text. Without an opening quote the result is null;
// without a closing one the value runs to the end.
char* UnquoteValue(char* text) {
    char* open = text ? std::strchr(text, '"') : nullptr;
    if (!open)
        return nullptr;
    char* close = std::strchr(open + 1, '"');
    if (close)
        *close = '\0';
    return open + 1;
}

// Returns the length with the line feed included, and 0 once the body is used up. The position and
// counters belong to the caller and carry over between calls, so a line may span two or more
// refills.
int ReadMultipartLine(EXTENSION_CONTROL_BLOCK* ecb, char* line, int lineSize, char* body, uint32_t* fill,
                      uint32_t* position, uint32_t* received) {
    int length = 0;
    while (length < lineSize - 1) {
        if (*position >= *fill) {
            if (*received >= ecb->cbTotalBytes || *fill == 0)
                break;
            // A refill asks for no more than the previous block held, so it fits the buffer. With
            // 5000 bytes in total and 2000 already there, the refills ask for 2000 and then 1000.
            uint32_t size = *fill;
            if (ecb->cbTotalBytes - *received < size)
                size = ecb->cbTotalBytes - *received;
            if (!ecb->ReadClient(ecb->ConnID, body, &size) || size == 0)
                break;
            *received += size;
            *fill = size;
            *position = 0;
        }
        // Up to the line end, or as much as the line and the block hold.
        uint32_t room = std::min(static_cast<uint32_t>(lineSize - 1 - length), *fill - *position);
        const char* start = body + *position;
        // The search goes by length, not to a zero byte, since file contents may hold zeros.
        const char* end = static_cast<const char*>(std::memchr(start, '\n', room));
        uint32_t take = end ? static_cast<uint32_t>(end - start) + 1 : room;
        std::memcpy(line + length, start, take);
        length += static_cast<int>(take);
        *position += take;
        if (end)
            break;
    }
    line[length] = '\0';
    return length;
}

// Called for each header line of a part. Target is set only by a Content-Disposition line that
// names the wanted field and a usable file; after any other line it stays as it was.
void ParseMultiFormHeader(EXTENSION_CONTROL_BLOCK* ecb, const char* line, int length, const char* field,
                          const char* directory, uint32_t* status, std::string* target) {
    if (length == 0) {
        *status = 11;
        return;
    }
    if (TracedUpload())
        TzkWexoDebugPrint("ParseMultiFormHeader[%d]: '%s'\n", SocketOf(ecb), line);
    const char* disposition = "Content-Disposition:";
    if (strncasecmp(line, disposition, std::strlen(disposition)) != 0)
        return;
    std::string text(line + std::strlen(disposition));
    // The field's "name=", not the one inside "filename=".
    const char* name = nullptr;
    // In a header with filename="a" ahead of name="f", the first hit is preceded by the letter "e"
    // and is passed over; the second follows a blank and is taken.
    for (const char* at = text.c_str(); !name && (at = FindString(at, "name=", 1)); ++at)
        if (at == text.c_str() || !std::isalpha(static_cast<unsigned char>(at[-1])))
            name = at;
    const char* file = FindString(text.c_str(), "filename=", 1);
    if (!name || !file)
        return;
    // Two copies, because UnquoteValue writes a zero into its text.
    std::string nameText(name + 5), fileText(file + 9);
    const char* fieldName = UnquoteValue(&nameText[0]);
    const char* clientName = UnquoteValue(&fileText[0]);
    if (!fieldName || !clientName)
        return;
    if (TracedUpload())
        TzkWexoDebugPrint("ParseMultiFormHeader[%d]: '%s' '%s'\n", SocketOf(ecb), fieldName, clientName);
    // Only the length of the wanted field is compared, ignoring case, so "file" also accepts
    // "file1".
    if (strncasecmp(fieldName, field, std::strlen(field)) != 0)
        return;
    std::string client = clientName, base = directory;
    for (char& c : client)
        if (c == '\\')
            c = '/';
    for (char& c : base)
        if (c == '\\')
            c = '/';
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    // A client path under the target keeps its subdirectory there; any
    // other lands in the target under its own name. Nothing may climb out.
    std::string relative;
    // With the base "/srv/up", "/srv/up/a/b.txt" gives "a/b.txt" and "C:/docs/b.txt" gives
    // "b.txt". The test for the slash keeps "/srv/upper/b.txt" from counting as a path under the
    // base.
    if (client.size() > base.size() && strncasecmp(client.c_str(), base.c_str(), base.size()) == 0 &&
        client[base.size()] == '/')
        relative = InsideTarget(client.substr(base.size() + 1));
    else
        relative = InsideTarget(client.substr(client.find_last_of('/') + 1));
    // An empty client name, as in filename="", also ends here; the part then has no target and its
    // lines are ignored.
    if (relative.empty())
        return;
    std::string path = base + "/" + relative;
    if (path.size() >= PathMost)
        return;
    *target = path;
    // Opening the file creates the file but no missing directories, so this comes before
    // OpenTarget.
    BuildDirectory(path.c_str());
}

// Runs each line through the phases: a boundary starts a header, a blank line starts the body, and
// body lines go to the file if the header set a target. The return value is 0 in every case; the
// outcome is in status: 0 for a stored file, 1 when the first block could not be copied, 11 when
// no file was stored.
int ProcessMultiFormData(EXTENSION_CONTROL_BLOCK* ecb, const char* boundary, uint32_t flags, const char* field,
                         const char* directory, uint32_t* status, char* output) {
    *status = 0;
    output[0] = '\0';
    BodyReader reader;
    reader.ecb = ecb;
    try {
        reader.buffer.assign(ecb->lpbData, ecb->lpbData + ecb->cbAvailable);
    } catch (...) {
        *status = 1;
        return 0;
    }
    reader.fill = ecb->cbAvailable;
    reader.received = ecb->cbAvailable;
    if (reader.buffer.empty()) {
        // Nothing came with the request: refills of a line's size.
        reader.buffer.resize(LineSize);
        // Equal values mark the buffer as used up while giving the refill its size; with a fill of
        // 0 the reader would take the body as ended.
        reader.fill = reader.position = LineSize;
    }
    std::string marker = std::string("--") + (boundary ? boundary : "");
    Upload upload;
    upload.restoreReadOnly = (flags & FlagReadOnlyAfter) != 0;
    std::string target;
    char line[LineSize];
    for (;;) {
        int length = ReadMultipartLine(ecb, line, LineSize, reader.buffer.data(), &reader.fill, &reader.position,
                                       &reader.received);
        if (length == 0)
            break;
        if (std::strncmp(line, marker.c_str(), marker.size()) == 0) {
            const char* rest = line + marker.size();
            if (std::strncmp(rest, "\r\n", 2) == 0) {
                if (TracedUpload())
                    TzkWexoDebugPrint("ProcessMultiFormData[%d]: '%s'\n", SocketOf(ecb), boundary);
                upload.phase = 1;
                // The previous file is finished before its target is cleared, since Finish still
                // needs the path.
                if (upload.fd >= 0)
                    Finish(ecb, upload, output);
                upload.target.clear();
                continue;
            }
            if (std::strncmp(rest, "--", 2) == 0) {
                if (TracedUpload())
                    TzkWexoDebugPrint("ProcessMultiFormData[%d]: '%s' done\n", SocketOf(ecb), boundary);
                break;
            }
        }
        // Header lines end with a line that is only a line break; what follows is content, even if
        // it looks like a header.
        if (upload.phase == 1) {
            if (std::strncmp(line, "\r\n", 2) == 0)
                upload.phase = 2;
            else
                ParseMultiFormHeader(ecb, line, length, field, directory, status, &upload.target);
            continue;
        }
        if (upload.phase != 2)
            continue;
        // The file is opened at the first body line. An empty upload still has one, the line break
        // before the boundary, so it creates a file that Finish cuts to 0 bytes.
        if (upload.ready && upload.fd < 0 && !upload.target.empty())
            OpenTarget(ecb, upload, flags);
        if (upload.fd >= 0) {
            if (DebugCategoryEnabled(DebugHttp))
                TzkWexoDebugPrint("ProcessMultiFormData[%d]: writing %d bytes\n", SocketOf(ecb), length);
            // Appended by length, so zero bytes in the content are kept.
            upload.pending.append(line, static_cast<size_t>(length));
            if (upload.pending.size() >= WriteBlock)
                WritePending(upload);
        } else if (DebugCategoryEnabled(DebugHttp)) {
            TzkWexoDebugPrint("ProcessMultiFormData[%d]: ignoring %d bytes\n", SocketOf(ecb), length);
        }
    }
    // Reached after the closing boundary and also when the body ends without one, so that an open
    // file is written out and closed either way.
    if (upload.fd >= 0)
        Finish(ecb, upload, output);
    if (!output[0])
        *status = 11;
    else
        *status = 0;
    return 0;
}
