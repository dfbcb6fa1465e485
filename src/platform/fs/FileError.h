#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace quarnvel {

// The error of the descriptor-relative file helpers. Every case carries its complete sentence;
// each feature passes it on under its own error.
struct FileError {
    enum class Kind {
        unsafePath,
        posix,
        directoryListingLimit, // a listing passed its bound; `maximum` holds the bound
        cancelled,
    };

    Kind kind = Kind::unsafePath;
    std::string text;
    int code = 0; // errno of a posix failure
    std::int64_t maximum = 0; // bound of a directoryListingLimit

    [[nodiscard]] static FileError unsafePath(std::string message);
    // name + ": " + the C library's text for code.
    [[nodiscard]] static FileError posix(const std::string &name, int code);
    // A posix failure told in a whole sentence of its own.
    [[nodiscard]] static FileError failed(std::string sentence, int code) { return {Kind::posix, std::move(sentence), code}; }
    [[nodiscard]] static FileError directoryListingLimit(std::int64_t maximum);
    [[nodiscard]] static FileError cancelled();

    [[nodiscard]] bool isCancellation() const { return kind == Kind::cancelled; }
    [[nodiscard]] bool isPosix(int errorNumber) const { return kind == Kind::posix && code == errorNumber; }
    // The user-facing sentence; the error number is never added to it.
    [[nodiscard]] const std::string &message() const { return text; }

    bool operator==(const FileError &) const = default;
};

template <typename T> using FileResult = std::expected<T, FileError>;

// A feature's error of the refused, filesystem and cancelled kinds, from the file layer's,
// its sentence and errno kept.
template <typename Error> [[nodiscard]] Error featureError(const FileError &error)
{
    switch (error.kind) {
    case FileError::Kind::posix:
        return Error::filesystem(error.text, error.code);
    case FileError::Kind::cancelled:
        return Error::cancelled();
    case FileError::Kind::unsafePath:
    case FileError::Kind::directoryListingLimit:
        break;
    }
    return Error::refused(error.text);
}

} // namespace quarnvel
