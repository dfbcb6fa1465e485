#include "ui/QVStyle.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(QVStyle, BackgroundIsDark)
{
    EXPECT_LT(QVStyle::background().lightness(), 40);
}

} // namespace
} // namespace quarnvel
