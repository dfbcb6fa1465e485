#pragma once

#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel::test {

// Runs the event loop until done() holds, failing the test after a generous while.
template <typename Done> void waitFor(Done done)
{
    EXPECT_TRUE(QTest::qWaitFor(done, 20000)) << "the page was still busy";
}

} // namespace quarnvel::test
