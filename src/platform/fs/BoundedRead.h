#pragma once

#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>

namespace quarnvel {

enum class BoundedReadFailure {
    tooLarge, // the file holds more than the bound
    changed, // fewer bytes came than the file held: it shrank or a read failed
    cancelled,
};

// The whole content of an open file of at most limit bytes, read from its start whatever the
// descriptor's position.
[[nodiscard]] std::expected<std::string, BoundedReadFailure> readBounded(
    int fd, std::int64_t limit, std::stop_token stop = {});

} // namespace quarnvel
