// The server's resident memory after large replies went out stays near
// what it was before: a large file is never read whole into a reply,
// and a thread does not keep the buffer of a large page for its next reply. Through the real
// server, with bursts of parallel clients that keep many replies under way
// at once; the bounds are far above what correct code leaves and far below
// what either fault leaves, so that a loaded machine does not matter.
#include "testsupport/webserver/RequestFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <malloc.h>
#include <sstream>
#include <string>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SanitizedAllocator = true;
#else
constexpr bool SanitizedAllocator = false;
#endif
#else
constexpr bool SanitizedAllocator = false;
#endif

constexpr int Parallel = 48;
constexpr size_t LargeSize = 1 << 20;

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::stol(line.substr(6));
    return -1;
}

class ReplyMemoryTest : public RequestTest {
protected:
    void SetUp() override {
        if (SanitizedAllocator)
            GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";
        RequestTest::SetUp();
    }
    // `count` downloads of the URL, Parallel at once, each paced so that all
    // are under way together; the number that came back whole.
    static int Burst(const std::string& url, int count, size_t size) {
        std::string command = "curl -s -k -Z --parallel-max " + std::to_string(Parallel) +
                              " --limit-rate 4M --max-time 120 -w '%{size_download}\\n'";
        for (int n = 0; n < count; ++n)
            command += " -o /dev/null '" + url + "'";
        std::istringstream sizes(RunCommand("{ " + command + " 2>/dev/null; }").output);
        int whole = 0;
        for (size_t got = 0; sizes >> got;)
            whole += got == size;
        return whole;
    }
};

// A file of 1 MB and an expanded page of 1 MB, each Parallel at once,
// twice: the first burst makes the threads and their memory, the second
// must not add to it, nor the first much to what the server had.
TEST_F(ReplyMemoryTest, BurstsOfLargeRepliesLeaveTheResidentSizeBounded) {
    WriteFile("large.bin", std::string(LargeSize, 'f'));
    // The page is expanded from its template into the reply.
    std::string page = "<p>local tag</p>\n", form = "<p><!.Tag></p>\n";
    while (page.size() < LargeSize) {
        page += "<p>a large page of plain text, line after line</p>\n";
        form += "<p>a large page of plain text, line after line</p>\n";
    }
    WriteFile("large.frm", form);
    // The file first: it runs with the allocator as the server has it,
    // where many large blocks at once leave the heap grown. Then large
    // blocks are mapped each of its own, so that what a reply frees leaves
    // the resident size at once and what stays is what the server keeps.
    const struct {
        const char* name;
        std::string url;
        size_t size;
        bool mapped;  // large blocks mapped of their own from now on
        // What the resident size may grow by: correct code leaves about a
        // third of it, a fault that keeps a large reply's memory (or a
        // thread's buffer) about Parallel times its size, well above it.
        long growthMostKb;
    } cases[] = {
        {"file", "https://127.0.0.1:2381/test/large.bin", LargeSize, false, 24 * 1024},
        {"page", "https://127.0.0.1:2381/test/large.htm", page.size(), true, 48 * 1024},
    };
    ASSERT_EQ(Code(Curl("https://127.0.0.1:2381/test/hello.txt")), "200");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mapped) {
            ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 256 << 10), 1);
        }
        long before = ResidentKb();
        ASSERT_GT(before, 0);
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(Burst(c.url, Parallel, c.size), Parallel) << "round " << round;
            long grown = ResidentKb() - before;
            EXPECT_LE(grown, c.growthMostKb) << "round " << round << ": " << grown << " kB more than before";
        }
    }
}

}  // namespace
