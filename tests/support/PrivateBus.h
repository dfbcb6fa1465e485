#pragma once

#include "support/ServerProcess.h"

#include <string>

namespace quarnvel::test {

// A D-Bus daemon of one test's own; address() is empty when it could not start.
class PrivateBus {
public:
    PrivateBus();

    [[nodiscard]] const std::string &address() const { return m_address; }

private:
    ServerProcess m_daemon;
    std::string m_address;
};

} // namespace quarnvel::test
