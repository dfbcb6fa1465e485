#include "app/TerminationSignal.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

namespace quarnvel {
namespace {

TEST(TerminationSignal, SigtermBecomesOneRequestOnTheMainThread)
{
    TerminationSignal signal;
    ASSERT_TRUE(signal.installed());
    QSignalSpy requests(&signal, &TerminationSignal::requested);
    ::raise(SIGTERM);
    ::raise(SIGTERM);
    ASSERT_TRUE(requests.wait(10'000));
    // Both signals arrived before the loop ran: one drain, one request.
    EXPECT_EQ(requests.count(), 1);
}

} // namespace
} // namespace quarnvel
