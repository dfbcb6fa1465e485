#pragma once

#include "foundation/FileUrl.h"

#include <cstdint>
#include <optional>

namespace quarnvel {

// What one scan measures: the whole disk (every root of the configuration) or one folder.
class AnalyzeLocation {
public:
    [[nodiscard]] static AnalyzeLocation wholeDisk() { return AnalyzeLocation(std::nullopt); }
    [[nodiscard]] static AnalyzeLocation folder(FileUrl url) { return AnalyzeLocation(std::move(url)); }

    [[nodiscard]] bool isWholeDisk() const { return !m_folder; }
    // The folder's URL; only for a folder location.
    [[nodiscard]] const FileUrl &url() const { return *m_folder; }

    bool operator==(const AnalyzeLocation &) const = default;

private:
    explicit AnalyzeLocation(std::optional<FileUrl> folder)
        : m_folder(std::move(folder))
    {
    }
    std::optional<FileUrl> m_folder;
};

// The identity of a folder the user chose for reading.
struct AnalyzeReadGrantIdentity {
    std::int64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const AnalyzeReadGrantIdentity &) const = default;
};

} // namespace quarnvel

template <> struct std::hash<quarnvel::AnalyzeLocation> {
    std::size_t operator()(const quarnvel::AnalyzeLocation &location) const noexcept
    {
        return location.isWholeDisk() ? 0 : 1 + 31 * std::hash<quarnvel::FileUrl>()(location.url());
    }
};
