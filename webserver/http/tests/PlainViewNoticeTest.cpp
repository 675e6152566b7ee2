// Where a plain view's page takes the sentence that tells the user what it
// left out, and that the sentence goes in escaped.
#include "webserver/http/HttpText.h"
#include "webserver/http/PlainViewNotice.h"
#include "webserver/http/RequestSource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs WithQueryLeftOutNotice over small pages and compares the whole result, so a misplaced
// insertion and any other changed byte both fail. The notice falls back from the body tag to the
// html tag to the very start of the page, while the mark goes in only where there is a head tag.
// The second test examines the two inserted strings themselves, which the first takes as given.
TEST(PlainViewNotice, TheSentenceStandsRightAfterTheBodyTagAndItsMarkAfterTheHeadTag) {
    const std::string notice = QueryLeftOutNotice();
    const std::string mark = QueryLeftOutMark();
    struct Case {
        const char* name;
        std::string page;
        // Built from the same notice and mark the page receives, so a new wording leaves these
        // cases valid.
        std::string expected;
    } cases[] = {
        {"a body with attributes", "<html><head><title>t</title></head><body bgcolor=white onload='x()'>text</body>",
         "<html><head>" + mark + "<title>t</title></head><body bgcolor=white onload='x()'>" + notice + "text</body>"},
        {"a body in capitals on its own line", "<HTML>\n<BODY\n class=a>\ntext</BODY>",
         "<HTML>\n<BODY\n class=a>" + notice + "\ntext</BODY>"},
        {"tags that only begin like head and body", "<html><header>h</header><bodyguard>x</bodyguard><body>text",
         "<html><header>h</header><bodyguard>x</bodyguard><body>" + notice + "text"},
        {"no body tag: after the html tag", "<html lang=en>the options page</html>",
         "<html lang=en>" + notice + "the options page</html>"},
        {"a head without a body tag", "<html><head><title>t</title></head>text</html>",
         "<html>" + notice + "<head>" + mark + "<title>t</title></head>text</html>"},
        {"neither tag: at the start", "just text", notice + "just text"},
        {"a frameset shows no text of its own: the mark only",
         "<html><head><script src=m.js></script></head><frameset rows='*,*'><frame src=a></frameset></html>",
         "<html><head>" + mark +
             "<script src=m.js></script></head><frameset rows='*,*'><frame src=a></frameset></html>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithQueryLeftOutNotice(c.page), c.expected) << c.name;
}

TEST(PlainViewNotice, TheSentenceIsEscapedAndSaysWhy) {
    const std::string notice = QueryLeftOutNotice();
    EXPECT_NE(notice.find(HtmlEscape(QueryLeftOutReason)), std::string::npos) << notice;
    // The quotes belong to the search: the escaped reason has to fill the attribute's value
    // exactly, not merely occur in it.
    EXPECT_NE(QueryLeftOutMark().find("content='" + HtmlEscape(QueryLeftOutReason) + "'"), std::string::npos);
    EXPECT_NE(notice.find("typed in"), std::string::npos) << notice;
    // One sentence, no markup of its own beyond its paragraph.
    std::string reason = QueryLeftOutReason;
    EXPECT_EQ(reason.find('<'), std::string::npos);
    // find gives the first period, so an abbreviation or a second sentence inside the reason would
    // fail here.
    EXPECT_EQ(reason.find('.'), reason.size() - 1);
}

}  // namespace
