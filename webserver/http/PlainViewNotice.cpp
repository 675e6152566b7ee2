// The notice that a plain view left out what its request asked, put into
// the reply's HTML page before the head goes out.
#include "webserver/http/PlainViewNotice.h"

#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpReply.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/RequestSource.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

// A page larger than this is no page of this server: it stays as it is.
constexpr size_t PageMost = 8u << 20;

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Where the tag named (lower case, "<body") ends, just after its '>', or
// npos when the page has none.
size_t AfterTag(const std::string& lower, const std::string& name) {
    for (size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
        char next = at + name.size() < lower.size() ? lower[at + name.size()] : '\0';
        if (next != '>' && !std::isspace(static_cast<unsigned char>(next)))
            continue;
        size_t end = lower.find('>', at);
        return end == std::string::npos ? std::string::npos : end + 1;
    }
    return std::string::npos;
}

// The reply's page as it would go out: the expanded page in memory, or the
// file's bytes that the length announces.
bool ReadReplyPage(HTTPRequest* request, std::string* page) {
    if (request->ReplyPage) {
        page->assign(request->ReplyPage, std::min(request->ReplyPageLength, request->ContentLength));
        return true;
    }
    if (!request->ReplyPath || !*request->ReplyPath || request->ContentLength > PageMost)
        return false;
    int fd = open(request->ReplyPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    page->assign(request->ContentLength, '\0');
    size_t done = 0;
    while (done < page->size()) {
        ssize_t got = pread(fd, &(*page)[done], page->size() - done, static_cast<off_t>(request->ReplyOffset + done));
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    close(fd);
    return done == page->size();
}

bool IsHtmlReply(const HTTPRequest* request) {
    const char* type = request->ContentType;
    return !type || !*type || strncasecmp(type, "text/html", 9) == 0;
}

}  // namespace

std::string QueryLeftOutNotice() {
    return "<p class=\"plainViewNotice\"><b>" + HtmlEscape(QueryLeftOutReason) + "</b></p>\n";
}

std::string QueryLeftOutMark() {
    return "<meta name='queryLeftOut' content='" + HtmlEscape(QueryLeftOutReason) + "'>\n";
}

std::string WithQueryLeftOutNotice(const std::string& page) {
    const size_t none = std::string::npos;
    std::string lower = Lower(page);
    size_t head = AfterTag(lower, "<head");
    size_t body = AfterTag(lower, "<body");
    bool frameset = body == none && AfterTag(lower, "<frameset") != none;
    if (!frameset && body == none)
        body = AfterTag(lower, "<html");
    if (!frameset && body == none)
        body = 0;
    // The later place first, so that the earlier one stays where it is.
    std::string marked = page;
    if (!frameset && (head == none || body >= head))
        marked.insert(body, QueryLeftOutNotice());
    if (head != none)
        marked.insert(head, QueryLeftOutMark());
    if (!frameset && head != none && body < head)
        marked.insert(body, QueryLeftOutNotice());
    return marked;
}

void AddQueryLeftOutNotice(HTTPRequest* request) {
    if (!request->QueryLeftOut || request->StatusCode != 200 || request->ContentBuffer || !IsHtmlReply(request))
        return;
    std::string page;
    if (!ReadReplyPage(request, &page))
        return;
    std::string marked = WithQueryLeftOutNotice(page);
    if (marked.size() == page.size())
        return;
    SetReplyPage(request, marked.data(), marked.size());
    if (!request->ReplyPage)
        return;
    request->ContentLength = static_cast<uint32_t>(marked.size());
    request->ReplyOffset = 0;
}
