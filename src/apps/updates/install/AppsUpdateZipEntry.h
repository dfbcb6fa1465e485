#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarnvel {

// One accepted central-directory record of an update archive.
struct AppsUpdateZipEntry {
    enum class Kind { file, directory, symlink };

    std::string name; // as stored, without its one trailing "/"
    Kind kind = Kind::file;
    std::uint16_t method = 0; // 0 stored, 8 deflate
    std::int64_t compressedBytes = 0;
    std::int64_t expandedBytes = 0;
    std::int64_t dataOffset = 0; // absolute offset of the first data byte
    std::uint32_t crc = 0;
    std::optional<std::string> linkTarget; // symbolic links only
    std::uint32_t permissions = 0; // nine permission bits

    bool operator==(const AppsUpdateZipEntry &) const = default;
};

} // namespace quarnvel
