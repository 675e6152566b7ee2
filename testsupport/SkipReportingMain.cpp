// The main of every GoogleTest binary: it runs the cases as GoogleTest's own
// main does, and ends with SkippedStatus when none failed and some skipped,
// so that CTest (SKIP_RETURN_CODE) shows the suite as skipped, not passed.
// A test binary started with arguments of its own (a test that stands it
// in for the program it tests, which then starts "itself" as a child) runs
// no case and fails that child: it never runs its suite again inside itself.
#include "testsupport/Requirements.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc > 1) {
        std::fprintf(stderr, "%s: a test program, started with an argument that is no test option: %s\n", argv[0],
                     argv[1]);
        return 1;
    }
    int result = RUN_ALL_TESTS();
    if (result == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return SkippedStatus;
    return result;
}
