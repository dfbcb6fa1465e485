#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>

namespace quarnvel {

// Why a pinned file's digest was not taken.
struct FileDigestFailure {
    enum class Kind {
        cannotPin, // the name could not be looked at or opened, or it is a link; code says why
        unfit, // not a single-link regular file of uid within the bound
        unreadable, // a read failed; code says why
        grew, // it grew past the bound while read
        changed, // its size or identity moved while read
        cancelled,
    };

    Kind kind = Kind::cannotPin;
    int code = 0;

    bool operator==(const FileDigestFailure &) const = default;
};

// Told how many bytes have been read so far, after each chunk; tests change the file here.
using DigestReadObserver = std::function<void(std::int64_t bytesRead)>;

// The SHA-256 (lower-case hexadecimal) of name in parent: a single-link regular file of uid
// of at most maximum bytes, opened without following a link, its identity checked again
// after reading. A device node or a pipe in its place is never opened.
[[nodiscard]] std::expected<std::string, FileDigestFailure> pinnedFileSha256(int parent, const std::string &name,
    std::int64_t maximum, std::uint32_t uid, std::stop_token stop = {}, const DigestReadObserver &observer = {});

} // namespace quarnvel
