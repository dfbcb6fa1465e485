#pragma once

#include "clean/engine/CleanEngineError.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace quarnvel {

// A problem met during a scan that did not stop it.
struct CleanScanIssue {
    std::string path;
    std::string message;
    std::optional<std::int32_t> posixCode;

    // The error's sentence, with its error number when it is a system call's failure.
    [[nodiscard]] static CleanScanIssue fromError(std::string path, const CleanEngineError &error);

    // path, U+0000, message.
    [[nodiscard]] std::string id() const;

    // "path", "message" and, when present, "posixCode"; other keys are ignored on reading.
    [[nodiscard]] nlohmann::json toJson() const;
    [[nodiscard]] static std::optional<CleanScanIssue> fromJson(const nlohmann::json &object);

    bool operator==(const CleanScanIssue &) const = default;
};

} // namespace quarnvel
