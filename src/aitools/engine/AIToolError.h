#pragma once

#include "platform/fs/FileError.h"

#include <cerrno>
#include <expected>
#include <string>

namespace quarnvel {

// The error of the AI feature: a rule's refusal, a failed system call with its errno (the
// file layer's errors pass through as they are), or cancellation, which callers
// recognise and never show. The sentence is complete and shown unchanged.
struct AIToolError {
    enum class Kind { refused, filesystem, cancelled };

    Kind kind = Kind::refused;
    std::string sentence;
    int code = 0; // errno of a filesystem error

    [[nodiscard]] static AIToolError refused(std::string sentence) { return {Kind::refused, std::move(sentence), 0}; }
    [[nodiscard]] static AIToolError filesystem(std::string sentence, int code)
    {
        return {Kind::filesystem, std::move(sentence), code};
    }
    [[nodiscard]] static AIToolError cancelled() { return {Kind::cancelled, "The operation was cancelled.", 0}; }
    [[nodiscard]] static AIToolError from(const FileError &error) { return featureError<AIToolError>(error); }

    [[nodiscard]] bool isCancelled() const { return kind == Kind::cancelled; }
    // A missing path or a non-folder on the way: the candidate is absent, never an issue.
    [[nodiscard]] bool isAbsent() const { return kind == Kind::filesystem && (code == ENOENT || code == ENOTDIR); }
    [[nodiscard]] const std::string &message() const { return sentence; }

    bool operator==(const AIToolError &) const = default;
};

template <typename T> using AIToolResult = std::expected<T, AIToolError>;

} // namespace quarnvel

// Propagates the error of an expected value that has no value of its own.
#define QV_TRY_VOID(expr)                                    \
    do {                                                     \
        if (auto &&qvTryResult_ = (expr); !qvTryResult_)     \
            return std::unexpected(qvTryResult_.error());    \
    } while (false)
