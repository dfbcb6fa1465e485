// A privileged test executable in miniature: one test that cannot run here, one that can.
#include <gtest/gtest.h>

TEST(Probe, Skips)
{
    GTEST_SKIP() << "stands for a privileged test without its namespace";
}

TEST(Probe, Passes)
{
    SUCCEED();
}
