#pragma once

#include <expected>
#include <string>

namespace quarnvel {

// The error of every desktop-tools component: a kind and the complete user sentence,
// which travels unchanged from the helper to the application.
struct DesktopToolsError {
    enum class Kind { refused, unavailable, failed, needsRepair };

    Kind kind = Kind::failed;
    std::string sentence;

    [[nodiscard]] static DesktopToolsError refused(std::string sentence) { return {Kind::refused, std::move(sentence)}; }
    [[nodiscard]] static DesktopToolsError unavailable(std::string sentence)
    {
        return {Kind::unavailable, std::move(sentence)};
    }
    [[nodiscard]] static DesktopToolsError failed(std::string sentence) { return {Kind::failed, std::move(sentence)}; }
    [[nodiscard]] static DesktopToolsError needsRepair(std::string sentence)
    {
        return {Kind::needsRepair, std::move(sentence)};
    }

    [[nodiscard]] const std::string &message() const { return sentence; }

    bool operator==(const DesktopToolsError &) const = default;
};

template <typename T> using DesktopToolsResult = std::expected<T, DesktopToolsError>;

} // namespace quarnvel
