#pragma once

#include "clean/engine/CleanSystemConfiguration.h"
#include "clean/engine/CleanSystemScanResult.h"
#include "clean/engine/CleanSystemTransport.h"

#include <memory>
#include <stop_token>
#include <string>

namespace quarnvel {

// Turns the fixed System Data sources into Clean items, one source at a time.
class CleanSystemScanner {
public:
    // locale: how the whole-folder size in an item's reason is written.
    CleanSystemScanner(CleanSystemConfiguration configuration,
        std::shared_ptr<CleanSystemPrivilegedTransport> transport, std::string locale);

    // Fails only when cancelled; a source that cannot be inspected becomes an issue.
    [[nodiscard]] CleanSystemResult<CleanSystemScanResult> scan(std::stop_token stop = {}) const;

private:
    CleanSystemConfiguration m_configuration;
    std::shared_ptr<CleanSystemPrivilegedTransport> m_transport;
    std::string m_locale;
};

} // namespace quarnvel
