// The template engine's memory of one request: the texts of the small
// templates it read, and its end with the request.
#include "webserver/services/templates/TemplateMemo.h"

#include "webserver/services/templates/BufferedStream.h"
#include "webserver/http/HTTPRequest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The request owns the memo made here until ForgetTemplateMemo deletes it.
TemplateMemo* MemoOf(HTTPRequest* request) {
    if (!request->Memo)
        request->Memo = new TemplateMemo();
    return request->Memo;
}

void ForgetTemplateMemo(HTTPRequest* request) {
    if (!request)
        return;
    // Deleting a null memo does nothing, and clearing the pointer lets a later MemoOf start
    // afresh.
    delete request->Memo;
    request->Memo = nullptr;
}

BufferedStream* OpenTemplate(HTTPRequest* request, const char* path) {
    TemplateMemo* memo = MemoOf(request);
    auto known = memo->texts.find(path);
    if (known == memo->texts.end()) {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        struct stat information;
        // A path that cannot be opened, is no regular file or exceeds 65536 bytes goes to
        // OpenStream and is not remembered, so the next call tries the disk again.
        if (fd < 0 || fstat(fd, &information) != 0 || !S_ISREG(information.st_mode) ||
            static_cast<size_t>(information.st_size) > TemplateTextMost) {
            if (fd >= 0)
                close(fd);
            return OpenStream(request, path, "rb");
        }
        std::string text(static_cast<size_t>(information.st_size), '\0');
        size_t done = 0;
        // One pread may return less than asked, so reading resumes at done until the text is full,
        // the file ends or an error occurs.
        for (ssize_t n;
             done < text.size() && (n = pread(fd, &text[done], text.size() - done, static_cast<off_t>(done))) > 0;)
            done += static_cast<size_t>(n);
        close(fd);
        // Cuts the unread zero bytes: a file that shrank from 500 to 300 bytes leaves 300.
        text.resize(done);
        known = memo->texts.emplace(path, std::move(text)).first;
    }
    BufferedStream* stream = OpenMemoryStream(request, path);
    WriteStreamBytes(stream, known->second.data(), known->second.size());
    ReadMemoryStream(stream);
    return stream;
}
