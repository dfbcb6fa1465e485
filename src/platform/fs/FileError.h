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
    [[nodiscard]] static FileError directoryListingLimit(std::int64_t maximum);
    [[nodiscard]] static FileError cancelled();

    [[nodiscard]] bool isCancellation() const { return kind == Kind::cancelled; }
    [[nodiscard]] bool isPosix(int errorNumber) const { return kind == Kind::posix && code == errorNumber; }
    // The user-facing sentence; the error number is never added to it.
    [[nodiscard]] const std::string &message() const { return text; }

    bool operator==(const FileError &) const = default;
};

template <typename T> using FileResult = std::expected<T, FileError>;

} // namespace quarnvel
