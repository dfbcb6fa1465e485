#pragma once

#include <expected>
#include <string>

namespace quarnvel {

// The System-files feature's error; its message is its description.
struct CleanSystemError {
    enum class Kind { refused, filesystem, unavailable, cancelled };

    Kind kind = Kind::refused;
    std::string text;
    int code = 0; // errno of a filesystem failure

    [[nodiscard]] static CleanSystemError refused(std::string sentence) { return {Kind::refused, std::move(sentence)}; }
    [[nodiscard]] static CleanSystemError unavailable(std::string sentence)
    {
        return {Kind::unavailable, std::move(sentence)};
    }
    // name + ": " + the C library's text for code.
    [[nodiscard]] static CleanSystemError filesystem(const std::string &name, int code);
    [[nodiscard]] static CleanSystemError cancelled() { return {Kind::cancelled, "The operation was cancelled."}; }

    [[nodiscard]] const std::string &message() const { return text; }
    [[nodiscard]] bool isCancellation() const { return kind == Kind::cancelled; }
    bool operator==(const CleanSystemError &) const = default;
};

template <typename T> using CleanSystemResult = std::expected<T, CleanSystemError>;

} // namespace quarnvel
