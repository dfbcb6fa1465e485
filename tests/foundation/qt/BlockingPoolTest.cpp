/*
 * Checks that blockingPool gives a pool apart from Qt's shared global one.
 */
#include "foundation/qt/BackgroundWork.h"

#include <QThreadPool>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(BlockingPool, IsNotQtsGlobalPool)
{
    EXPECT_NE(&blockingPool(), QThreadPool::globalInstance());
}

} // namespace
} // namespace quarnvel
