// The main function of every test program. CTest runs a program once for a
// group of its tests (cmake/discover_tests.py); a run in which every test
// that ran was skipped, and none failed, ends with 77, which CTest reports as
// skipped rather than passed.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (result == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count())
        return 77;
    return result;
}
