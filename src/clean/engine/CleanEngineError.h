#pragma once

#include "platform/fs/FileError.h"

#include <cstdint>
#include <expected>
#include <string>

namespace quarnvel {

// The one error of the Clean engine. Every case carries its complete sentence.
struct CleanEngineError {
    enum class Kind {
        invalidPlan,
        unsafePath,
        filesystem,
        posix,
        directoryListingLimit, // a listing passed its bound; `maximum` holds the bound
        cancelled,
        invalidSource, // a catalogue refused a source; the sentence says why
        ineligible, // not a source of the requested kind: dropped, never reported
    };

    Kind kind = Kind::invalidPlan;
    std::string text;
    int code = 0; // errno of a posix failure
    std::int64_t maximum = 0; // bound of a directoryListingLimit

    CleanEngineError() = default;
    CleanEngineError(Kind kind, std::string text, int code = 0, std::int64_t maximum = 0);
    // The file helpers' failures pass on as the same case with the same sentence.
    CleanEngineError(const FileError &error); // NOLINT(google-explicit-constructor)

    [[nodiscard]] static CleanEngineError invalidPlan(std::string message);
    [[nodiscard]] static CleanEngineError unsafePath(std::string message);
    [[nodiscard]] static CleanEngineError filesystem(std::string message);
    // name + ": " + the C library's text for code.
    [[nodiscard]] static CleanEngineError posix(const std::string &name, int code);
    [[nodiscard]] static CleanEngineError directoryListingLimit(std::int64_t maximum);
    [[nodiscard]] static CleanEngineError cancelled();
    [[nodiscard]] static CleanEngineError invalidSource(std::string message);
    [[nodiscard]] static CleanEngineError ineligible(std::string message = {});

    [[nodiscard]] bool isCancellation() const { return kind == Kind::cancelled; }
    [[nodiscard]] bool isIneligible() const { return kind == Kind::ineligible; }
    [[nodiscard]] bool isPosix(int errorNumber) const { return kind == Kind::posix && code == errorNumber; }
    // The user-facing sentence; the error number is never added to it.
    [[nodiscard]] const std::string &message() const { return text; }

    bool operator==(const CleanEngineError &) const = default;
};

template <typename T> using CleanResult = std::expected<T, CleanEngineError>;

} // namespace quarnvel
