#pragma once

#include "desktoptools/helper/LogindInhibitors.h"

#include <string>

namespace quarnvel {

// Logind's ListInhibitors over one system bus address; a new connection per call.
class LogindBusInhibitors final : public LogindInhibitorListing {
public:
    explicit LogindBusInhibitors(std::string address);
    // The compiled-in system bus: the root helper never takes a bus from its environment.
    [[nodiscard]] static LogindBusInhibitors production();

    [[nodiscard]] std::expected<std::vector<LogindInhibitor>, int> listInhibitors() const override;

private:
    std::string m_address;
};

} // namespace quarnvel
