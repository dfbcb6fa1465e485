#pragma once

#include <string>

namespace quarnvel {

// The System-files feature's error; its message is its description.
struct CleanSystemError {
    enum class Kind { refused, filesystem, unavailable, cancelled };

    Kind kind = Kind::refused;
    std::string text;

    [[nodiscard]] const std::string &message() const { return text; }
    bool operator==(const CleanSystemError &) const = default;
};

} // namespace quarnvel
