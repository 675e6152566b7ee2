// Path splitting and joining of the operating-system layer.
#include "webserver/os/OSPaths.h"

#include <cstring>
#include <initializer_list>

namespace {

// A stretch of the caller's path, given by start and length. It is not terminated, so Store adds
// the zero when it copies.
struct Part {
    const char* start;
    size_t length;
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasRoom(const int* size) { return !size || *size > 0; }

// The drive: up to and with the first ':', else a leading network share
// up to the separator after its share name (or the whole path).
size_t DriveLength(const char* path) {
    // The colon is looked for in the whole path, so "/a:b/c" gives the drive "/a:".
    if (const char* colon = std::strchr(path, ':'))
        return static_cast<size_t>(colon - path) + 1;
    // On an empty path the first test already fails, so path[1] is not read. Both leading
    // separators must be the same character. For "//srv/share/x" the second separator after the
    // leading pair ends the drive at length 11, "//srv/share".
    if (!IsSeparator(path[0]) || path[1] != path[0])
        return 0;
    const char* p = path + 2;
    int separators = 0;
    for (; *p; ++p)
        if (IsSeparator(*p) && ++separators == 2)
            return static_cast<size_t>(p - path);
    return static_cast<size_t>(p - path);
}

// The directory: up to and with the last '\', else the last '/'.
size_t DirectoryLength(const char* text) {
    // A '/' counts only when there is no '\' at all: "a\b/c" splits after "a\".
    const char* last = std::strrchr(text, '\\');
    if (!last)
        last = std::strrchr(text, '/');
    return last ? static_cast<size_t>(last - text) + 1 : 0;
}

// Copies a wanted part when it fits; false when a part that exists does
// not fit.
bool Store(const Part& part, char* buffer, int* size) {
    if (!buffer)
        return true;
    // The strict comparison keeps a byte for the zero: a part of 3 bytes needs a capacity of 4.
    // The capacity must be read here, before *size is overwritten with the needed length.
    bool fits = !size || (*size > 0 && part.length < static_cast<size_t>(*size));
    if (part.length == 0) {
        if (size)
            *size = 1;
        return true;
    }
    if (fits) {
        std::memcpy(buffer, part.start, part.length);
        buffer[part.length] = '\0';
    }
    if (size)
        *size = static_cast<int>(part.length + 1);
    return fits;
}

}  // namespace

int OSSplitPath(const char* path, char* drive, int* driveSize, char* directory, int* directorySize, char* name,
                int* nameSize, char* extension, int* extensionSize) {
    if (!path)
        return 0;
    const struct {
        char* buffer;
        int* size;
    } wanted[] = {{drive, driveSize}, {directory, directorySize}, {name, nameSize}, {extension, extensionSize}};
    for (const auto& w : wanted)
        if (w.buffer && HasRoom(w.size))
            w.buffer[0] = '\0';
    Part driveId = {path, DriveLength(path)};
    const char* rest = path + driveId.length;
    Part directoryPart = {rest, DirectoryLength(rest)};
    const char* file = rest + directoryPart.length;
    // Searching after the directory keeps dots in directory names out. The last dot starts the
    // extension and stays with it: "a.tar.gz" gives "a.tar" and ".gz".
    const char* dot = std::strrchr(file, '.');
    size_t fileLength = std::strlen(file);
    Part namePart = {file, dot ? static_cast<size_t>(dot - file) : fileLength};
    Part extensionPart = {file + namePart.length, fileLength - namePart.length};
    bool all = true;
    // Store stands left of && so that it runs even after an earlier part failed, and each size
    // still gets reported.
    all = Store(driveId, drive, driveSize) && all;
    all = Store(directoryPart, directory, directorySize) && all;
    all = Store(namePart, name, nameSize) && all;
    all = Store(extensionPart, extension, extensionSize) && all;
    return all ? 1 : 0;
}

int OSMakePath(char* result, int* size, const char* drive, const char* directory, const char* name,
               const char* extension) {
    if (!result)
        return 0;
    if (HasRoom(size))
        result[0] = '\0';
    size_t total = 0, written = 0;
    bool all = true;
    for (const char* part : {drive, directory, name, extension}) {
        if (!part)
            continue;
        size_t length = std::strlen(part);
        // The total also counts parts that are not copied, so it can run ahead of written. With
        // capacity 8, "C:" and "\dir\" fit (7), "file" does not (11), and *size becomes 12.
        total += length;
        if (all && (!size || (*size > 0 && total < static_cast<size_t>(*size)))) {
            std::memcpy(result + written, part, length);
            written += length;
            result[written] = '\0';
        } else {
            all = false;
        }
    }
    if (!size)
        return 0;
    *size = static_cast<int>(total + 1);
    return all ? 1 : 0;
}
