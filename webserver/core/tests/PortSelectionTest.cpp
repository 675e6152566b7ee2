/*
 * Checks the sequence of ports that SelectNextPort hands out by calling it repeatedly on a scratch
 * working set and comparing its answer and the Port field after each call. A sequence sets the
 * start flags, port and range once. Its steps then share that working set, so a step can carry on
 * from the port the previous one chose or overwrite it first.
 */
#include "webserver/http/Listeners.h"
#include "testsupport/webserver/ScratchWorkingSet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Step {
    uint32_t portBefore;  // written into Port first; 0xFFFFFFFF keeps what the last step left
    // 1 when a port was chosen, 0 when the search is over; Port then still holds the last number,
    // as at 49500 and 9001.
    int answer;
    unsigned portAfter;
};

constexpr uint32_t Keep = 0xFFFFFFFFu;

struct Sequence {
    const char* what;
    uint32_t flags;
    uint16_t port, low, high;
    std::vector<Step> steps;
};

TEST(PortSelection, ChoosesPortsInTheirOrder) {
    // clang-format off
    const Sequence sequences[] = {
        {"WBEM port, then the agent range", StartupTryWbemPort, 0, 0, 0,
         {{0, 1, 2301}, {Keep, 1, 49400}, {Keep, 1, 49401}, {49499, 1, 49500}, {Keep, 0, 49500}}},
        {"no flags: the same default range", 0, 0, 0, 0, {{0, 1, 2301}, {Keep, 1, 49400}}},
        {"agent only: the spare range, never 2301", StartupAgentOnly | StartupTryWbemPort, 0, 0, 0,
         {{0, 1, 49501}, {Keep, 1, 49502}, {49600, 0, 49600}}},
        {"the caller's port and range", 0, 8080, 9000, 9001,
         {{0, 1, 8080}, {Keep, 1, 9000}, {Keep, 1, 9001}, {Keep, 0, 9001}}},
        {"the caller's range alone", 0, 0, 9000, 9001, {{0, 1, 9000}, {Keep, 1, 9001}, {Keep, 0, 9001}}},
        {"a held port in the range stays", StartupTryWbemPort, 0, 0, 0,
         {{49410 | PortHold, 1, 49410}, {2301 | PortHold, 1, 2301}}},
        {"a held port outside the range starts over", StartupTryWbemPort, 0, 0, 0, {{5000 | PortHold, 1, 2301}}},
        {"search again starts at 2301", StartupTryWbemPort, 0, 0, 0,
         {{49400 | PortSearchAgain, 1, 2301}, {2301 | PortSearchAgain, 0, 2301}}},
    };
    // clang-format on
    for (const Sequence& sequence : sequences) {
        ScratchWorkingSet scratch;
        WorkingSet* ws = scratch.ws;
        ws->StartupInfo->Flags = sequence.flags;
        ws->StartupInfo->Port = sequence.port;
        ws->StartupInfo->PortRangeLow = sequence.low;
        ws->StartupInfo->PortRangeHigh = sequence.high;
        int n = 0;
        for (const Step& step : sequence.steps) {
            if (step.portBefore != Keep)
                ws->Port = step.portBefore;
            EXPECT_EQ(SelectNextPort(ws), step.answer) << sequence.what << " step " << n;
            // Compares the whole word, not just the port number, so the request bits must be gone
            // too: 49410 | PortHold has to become plain 49410.
            EXPECT_EQ(ws->Port, step.portAfter) << sequence.what << " step " << n;
            ++n;
        }
    }
}

}  // namespace
