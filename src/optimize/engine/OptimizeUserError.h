#pragma once

#include <expected>
#include <string>

namespace quarnvel {

struct CleanEngineError;
struct FileError;

// The error of user-side maintenance: every case carries its complete sentence.
struct OptimizeUserError {
    enum class Kind {
        refused, // a check of the maintenance code itself
        posix, // a system call on a path; the sentence is path + ": " + the system's text
        passedOn, // passed through from the platform's file helpers or the Clean engine
        cancelled,
    };

    Kind kind = Kind::refused;
    std::string text;
    int code = 0; // errno of a posix failure, also of one passed on

    [[nodiscard]] static OptimizeUserError refused(std::string sentence);
    [[nodiscard]] static OptimizeUserError posix(const std::string &path, int code);
    [[nodiscard]] static OptimizeUserError fromFile(const FileError &error);
    [[nodiscard]] static OptimizeUserError fromClean(const CleanEngineError &error);
    [[nodiscard]] static OptimizeUserError cancelled();

    [[nodiscard]] bool isCancellation() const { return kind == Kind::cancelled; }
    // A missing file or folder, whether reported here or passed on.
    [[nodiscard]] bool isMissing() const;
    [[nodiscard]] const std::string &message() const { return text; }

    bool operator==(const OptimizeUserError &) const = default;
};

template <typename T> using OptimizeUserResult = std::expected<T, OptimizeUserError>;

} // namespace quarnvel
