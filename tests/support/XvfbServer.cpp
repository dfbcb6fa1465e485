/*
 * Starts Xvfb, which writes its chosen display number to descriptor 3; 7 becomes the name ":7".
 */
#include "support/XvfbServer.h"

namespace quarnvel::test {

XvfbServer::XvfbServer()
    : m_process({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24"})
{
}

std::string XvfbServer::display() const
{
    return m_process.report().empty() ? std::string() : ":" + m_process.report();
}

} // namespace quarnvel::test
