// The main of every GoogleTest binary: it runs the cases as GoogleTest's own
// main does, and ends with SkippedStatus when none failed and some skipped,
// so that CTest (SKIP_RETURN_CODE) shows the suite as skipped, not passed.
#include "testsupport/Requirements.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    if (result == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return SkippedStatus;
    return result;
}
