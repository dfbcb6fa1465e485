#pragma once

#include "apps/inventory/AppsError.h"

#include <expected>
#include <string>
#include <variant>

namespace quarnvel {

// The update feature's own error: one complete sentence, shown unchanged.
struct AppsUpdateError {
    enum class Kind { refused, network, invalid };

    Kind kind = Kind::invalid;
    std::string sentence;

    [[nodiscard]] static AppsUpdateError refused(std::string sentence) { return {Kind::refused, std::move(sentence)}; }
    [[nodiscard]] static AppsUpdateError network(std::string sentence) { return {Kind::network, std::move(sentence)}; }
    [[nodiscard]] static AppsUpdateError invalid(std::string sentence) { return {Kind::invalid, std::move(sentence)}; }

    [[nodiscard]] const std::string &message() const { return sentence; }

    bool operator==(const AppsUpdateError &) const = default;
};

// A JSON or property-list reader's own complaint about malformed bytes, passed on as worded.
struct AppsUpdateSyntaxError {
    std::string sentence;

    [[nodiscard]] const std::string &message() const { return sentence; }

    bool operator==(const AppsUpdateSyntaxError &) const = default;
};

// What a reader of outside data fails with: its own error, a file error of the Apps
// services passed on unchanged, or the syntax error of the JSON or property-list reader.
struct AppsUpdateFailure {
    std::variant<AppsUpdateError, AppsError, AppsUpdateSyntaxError> error;

    AppsUpdateFailure(AppsUpdateError value) : error(std::move(value)) { }
    AppsUpdateFailure(AppsError value) : error(std::move(value)) { }
    AppsUpdateFailure(AppsUpdateSyntaxError value) : error(std::move(value)) { }

    [[nodiscard]] const std::string &message() const
    {
        return std::visit([](const auto &value) -> const std::string & { return value.message(); }, error);
    }
    [[nodiscard]] const AppsUpdateError *update() const { return std::get_if<AppsUpdateError>(&error); }
    [[nodiscard]] const AppsError *apps() const { return std::get_if<AppsError>(&error); }
    [[nodiscard]] const AppsUpdateSyntaxError *syntax() const { return std::get_if<AppsUpdateSyntaxError>(&error); }
    [[nodiscard]] bool isCancelled() const { return apps() && apps()->isCancelled(); }

    bool operator==(const AppsUpdateFailure &) const = default;
};

template <typename T> using AppsUpdateResult = std::expected<T, AppsUpdateFailure>;

} // namespace quarnvel
