#pragma once

#include "platform/fs/FileError.h"

#include <expected>
#include <string>

namespace quarnvel {

// The error of every Apps file check: a rule's refusal, a failed system call with its
// errno, or a cancelled call. The sentence is complete and shown unchanged; the error
// number never appears in it.
struct AppsError {
    enum class Kind { refused, filesystem, cancelled };

    Kind kind = Kind::refused;
    std::string sentence;
    int code = 0; // errno of a filesystem error (EIO for an unexpected end of file)

    [[nodiscard]] static AppsError refused(std::string sentence) { return {Kind::refused, std::move(sentence), 0}; }
    [[nodiscard]] static AppsError filesystem(std::string sentence, int code)
    {
        return {Kind::filesystem, std::move(sentence), code};
    }
    [[nodiscard]] static AppsError cancelled() { return {Kind::cancelled, "The operation was cancelled.", 0}; }
    // The shared file layer's failure with its sentence and errno kept.
    [[nodiscard]] static AppsError from(const FileError &error) { return featureError<AppsError>(error); }

    [[nodiscard]] bool isCancelled() const { return kind == Kind::cancelled; }
    [[nodiscard]] const std::string &message() const { return sentence; }

    bool operator==(const AppsError &) const = default;
};

template <typename T> using AppsResult = std::expected<T, AppsError>;

} // namespace quarnvel
