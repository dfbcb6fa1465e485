#pragma once

#include "clean/engine/CleanEngineError.h"

#include <expected>
#include <string>

namespace quarnvel {

// The error of user-side maintenance: every case carries its complete sentence.
struct OptimizeUserError {
    enum class Kind {
        refused, // a check of the maintenance code itself
        posix, // a system call on a path; the sentence is path + ": " + the system's text
        clean, // passed through from the Clean engine's file primitives
        cancelled,
    };

    Kind kind = Kind::refused;
    std::string text;
    int code = 0; // errno of a posix failure, or of a posix failure of the Clean engine
    CleanEngineError::Kind cleanKind = CleanEngineError::Kind::invalidPlan;

    [[nodiscard]] static OptimizeUserError refused(std::string sentence);
    [[nodiscard]] static OptimizeUserError posix(const std::string &path, int code);
    [[nodiscard]] static OptimizeUserError fromClean(const CleanEngineError &error);
    [[nodiscard]] static OptimizeUserError cancelled();

    [[nodiscard]] bool isCancellation() const { return kind == Kind::cancelled; }
    // A missing file or folder, whether reported here or by the Clean engine.
    [[nodiscard]] bool isMissing() const;
    [[nodiscard]] const std::string &message() const { return text; }

    bool operator==(const OptimizeUserError &) const = default;
};

template <typename T> using OptimizeUserResult = std::expected<T, OptimizeUserError>;

} // namespace quarnvel
