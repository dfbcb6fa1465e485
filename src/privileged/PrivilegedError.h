#pragma once

#include <expected>
#include <string>

namespace quarnvel {

// The error of the privileged set-up and of the helpers built on it; its message is its
// description.
struct PrivilegedError {
    enum class Kind { refused, filesystem, unavailable, cancelled };

    Kind kind = Kind::refused;
    std::string text;
    int code = 0; // errno of a filesystem failure

    [[nodiscard]] static PrivilegedError refused(std::string sentence) { return {Kind::refused, std::move(sentence)}; }
    [[nodiscard]] static PrivilegedError unavailable(std::string sentence)
    {
        return {Kind::unavailable, std::move(sentence)};
    }
    // name + ": " + the C library's text for code.
    [[nodiscard]] static PrivilegedError filesystem(const std::string &name, int code);
    [[nodiscard]] static PrivilegedError cancelled() { return {Kind::cancelled, "The operation was cancelled."}; }

    [[nodiscard]] const std::string &message() const { return text; }
    [[nodiscard]] bool isCancellation() const { return kind == Kind::cancelled; }
    bool operator==(const PrivilegedError &) const = default;
};

template <typename T> using PrivilegedResult = std::expected<T, PrivilegedError>;

} // namespace quarnvel
