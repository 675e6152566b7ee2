// Reading and rewriting one key of an ini-style text file.
#include "platform/jvrcommon/base/LocalConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The lines of the file, each with its line feed when it had one; false
// when the file cannot be read.
bool ReadLines(const char* file, std::vector<std::string>& lines) {
    FILE* in = std::fopen(file, "r");
    if (!in)
        return false;
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = ::getline(&buffer, &capacity, in)) > 0)
        lines.emplace_back(buffer, static_cast<size_t>(length));
    bool ok = !std::ferror(in);
    std::free(buffer);
    std::fclose(in);
    return ok;
}

std::string Trimmed(const std::string& text) {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    return localconfig::TrimBlanks(copy.data());
}

// A header line begins with '['; its name runs up to the first ']' (or the
// end of the line) and is trimmed. Returns false for any other line.
bool HeaderLine(const std::string& line, std::string& name) {
    if (line.empty() || line[0] != '[')
        return false;
    size_t close = line.find(']', 1);
    std::string inside = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    name = Trimmed(inside);
    return true;
}

// A key line has some text before its first '=' and some text after it
// other than blanks; key and value are trimmed.
bool KeyLine(const std::string& line, std::string& key, std::string& value) {
    size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0)
        return false;
    size_t begin = line.find_first_not_of(" \t\n\v\f\r", equals + 1);
    if (begin == std::string::npos)
        return false;
    size_t end = line.find('\n', begin);
    key = Trimmed(line.substr(0, equals));
    value = Trimmed(line.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    return true;
}

bool WriteAllBytes(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Puts `text` in place of the file: a temporary file beside it takes the
// text, the file's mode and owner, is synced and renamed over the file. On
// any failure the temporary is removed and the file keeps its old text.
bool ReplaceText(const char* file, const std::string& text) {
    struct stat old;
    if (::stat(file, &old) != 0)
        return false;
    std::string temporary = std::string(file) + ".XXXXXX";
    int fd = ::mkstemp(&temporary[0]);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    if (ok && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Only the owner of a file or root may give it away; the group and
        // mode stay what they were.
    }
    ok = ok && WriteAllBytes(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), file) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace

char* localconfig::TrimBlanks(char* text) {
    if (!text)
        return text;
    auto blank = [](char c) { return static_cast<signed char>(c) <= 32; };
    size_t length = std::strlen(text);
    while (length > 0 && blank(text[length - 1]))
        text[--length] = '\0';
    size_t skip = 0;
    while (skip < length && blank(text[skip]))
        ++skip;
    if (skip > 0)
        std::memmove(text, text + skip, length - skip + 1);
    return text;
}

bool localconfig::ReadValue(const char* file, const char* section, const char* key, std::string& value) {
    if (!file || !section || !key)
        return false;
    std::vector<std::string> lines;
    if (!ReadLines(file, lines))
        return false;
    bool inSection = false;
    std::string name, lineKey, lineValue;
    for (const std::string& line : lines) {
        if (HeaderLine(line, name)) {
            inSection = name == section;
        } else if (inSection && KeyLine(line, lineKey, lineValue) && lineKey == key && !lineValue.empty()) {
            value = lineValue;
            return true;
        }
    }
    return false;
}

bool localconfig::RewriteValue(const char* path, const char* section, const char* key, const char* value) {
    if (!path || !section || !key)
        return false;
    // A file reached through a link is rewritten where it is; the link stays.
    char* resolved = ::realpath(path, nullptr);
    if (!resolved)
        return false;
    const std::string target = resolved;
    std::free(resolved);
    const char* file = target.c_str();
    std::vector<std::string> lines;
    if (!ReadLines(file, lines))
        return false;
    const std::string keyLine = value ? std::string(key) + "=" + value + "\n" : std::string();
    std::string text;
    bool inSection = false;
    bool written = false;
    auto endSection = [&] {
        if (inSection && !written && value) {
            if (!text.empty() && text.back() != '\n')
                text += '\n';
            text += keyLine;
            written = true;
        }
    };
    std::string name, lineKey, lineValue;
    for (const std::string& line : lines) {
        if (HeaderLine(line, name)) {
            endSection();
            inSection = name == section;
            text += line;
        } else if (inSection && KeyLine(line, lineKey, lineValue) && lineKey == key) {
            text += keyLine;
            written = true;
        } else {
            text += line;
        }
    }
    endSection();
    return written && ReplaceText(file, text);
}

std::string GetLocalConfigString(const std::string& file, const std::string& section, const std::string& key,
                                 const std::string& defaultValue) {
    std::string value;
    if (localconfig::ReadValue(file.c_str(), section.c_str(), key.c_str(), value))
        return value;
    return defaultValue;
}

bool WriteLocalConfigString(const std::string& section, const std::string& key, const std::string& value,
                            const std::string& file) {
    return localconfig::RewriteValue(file.c_str(), section.c_str(), key.c_str(), value.c_str());
}

bool DeleteLocalConfigString(const std::string& file, const std::string& section, const std::string& key) {
    return localconfig::RewriteValue(file.c_str(), section.c_str(), key.c_str(), nullptr);
}
