// The list of refused system IDs.
#include "ui/vek/private/sentrid/cli/SupportedSystem.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A set drops repeats, so 43 members prove that no ID is listed twice. The zero at index 43 ends
// the list and must not occur earlier.
TEST(RefusedSystemIds, FortyThreeDistinctWordsEndedByZero) {
    std::set<unsigned short> distinct(refusedSystemIds, refusedSystemIds + 43);
    EXPECT_EQ(43u, distinct.size());
    EXPECT_EQ(0u, distinct.count(0));
    EXPECT_EQ(0, refusedSystemIds[43]);

    // 0x0ABD, one above the refused 0x0ABC, shows that only exact values match.
    struct Case {
        unsigned short id;
        bool refused;
    } cases[] = {{0xFFFF, true}, {0x0ABC, true}, {0x0A01, true}, {0x0D41, false}, {0x0000, false}, {0x0ABD, false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.refused, IsRefusedSystemId(c.id)) << std::hex << c.id;
}

}  // namespace
