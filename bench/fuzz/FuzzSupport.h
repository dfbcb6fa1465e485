#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace quarnvel::fuzz {

inline std::string_view bytes(const std::uint8_t *data, std::size_t size)
{
    return {reinterpret_cast<const char *>(data), size};
}

// A private folder for this run, removed at exit.
[[nodiscard]] const std::string &scratchFolder();
// Replaces the file at path with contents.
void writeFile(const std::string &path, std::string_view contents);

// A property that must hold for every input: a failure aborts, so the fuzzer keeps the input.
inline void require(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace quarnvel::fuzz
