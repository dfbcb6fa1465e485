#pragma once

#include "support/ServerProcess.h"

#include <string>

namespace quarnvel::test {

// A private X server for one test on a display number it picks itself. display() is
// empty when the server could not start.
class XvfbServer {
public:
    XvfbServer();

    [[nodiscard]] std::string display() const;

private:
    ServerProcess m_process;
};

} // namespace quarnvel::test
