#pragma once

#include "desktoptools/helper/DesktopSMCWire.h"

#include <cstdint>
#include <optional>

namespace quarnvel {

// The two things a system management controller connection does: open, and answer one
// 80-byte call. Everything else (building frames, checking replies, read-back) is the
// client's, so every back-end runs the same wire code.
class SmcTransport {
public:
    struct OpenFailure {
        bool serviceMissing = false; // nothing to open at all
        std::uint32_t code = 0; // otherwise what refused the open
    };
    struct Reply {
        std::uint32_t result = 0; // 0 when the call itself went through
        SmcFrame output;
    };

    virtual ~SmcTransport() = default;
    [[nodiscard]] virtual std::optional<OpenFailure> open() = 0;
    [[nodiscard]] virtual Reply call(const SmcFrame &input) = 0;
};

} // namespace quarnvel
