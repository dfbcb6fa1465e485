#pragma once

#include <QString>

namespace quarnvel {

class CleanController;

// The Clean landing's headline once a scan or a cleanup has results.
struct CleanLandingHeadline {
    CleanLandingHeadline() = delete;

    [[nodiscard]] static QString title(const CleanController &clean);
};

} // namespace quarnvel
