/*
 * Runs a session dbus-daemon told to print its address on descriptor 3, where ServerProcess
 * listens, and keeps that line.
 */
#include "support/PrivateBus.h"

namespace quarnvel::test {

PrivateBus::PrivateBus()
    : m_daemon({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"})
    , m_address(m_daemon.report())
{
    while (!m_address.empty() && m_address.back() == '\n')
        m_address.pop_back();
}

} // namespace quarnvel::test
