// What a test needs of the machine and may skip without: Chromium, private
// namespaces, an X server (xvfb) and Xorg with the dummy driver (xorg),
// node, the locale sources (locales), clang's libFuzzer (fuzzers), root's
// rights (root). A run that provides them names them in SENTRID_REQUIRE
// (CI names everything deps.sh installs and the rights it runs with, see
// .ci/run); there a case that would skip for want of one fails instead, so
// that a broken set-up cannot pass as a clean run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

// The status of a test binary whose cases passed or skipped, some skipped
// (CTest's SKIP_RETURN_CODE; the Automake convention).
constexpr int SkippedStatus = 77;

// True when the run names `need` among what it requires.
inline bool RequiredHere(const std::string& need) {
    const char* list = std::getenv("SENTRID_REQUIRE");
    std::istringstream words(list ? list : "");
    for (std::string word; words >> word;)
        if (word == need)
            return true;
    return false;
}

// Skips the case for want of `need` (a word of SENTRID_REQUIRE), or fails
// it where the run requires that; `why` tells what is missing. Returns from
// the function, as GTEST_SKIP does.
#define SKIP_FOR_WANT_OF(need, why)                                                               \
    do {                                                                                          \
        std::ostringstream sentridWhy_;                                                           \
        sentridWhy_ << why;                                                                       \
        if (RequiredHere(need))                                                                   \
            GTEST_FAIL() << need << " is required in this run (SENTRID_REQUIRE): " << sentridWhy_.str(); \
        GTEST_SKIP() << sentridWhy_.str();                                                        \
    } while (0)
