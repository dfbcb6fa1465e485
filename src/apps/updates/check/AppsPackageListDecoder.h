#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// One package list as apt keeps it in its lists folder, plain or compressed, fed in pieces and
// handed on a line at a time (without its newline), so a large list never sits whole in memory.
class AppsPackageListDecoder {
public:
    enum class Format { plain, gzip, xz, lz4 };
    // A line longer than this is no package list's.
    static constexpr std::size_t maximumLineBytes = 1 << 20;

    // The format of a list named "…_Packages" or "…_Packages.gz", ".xz", ".lz4"; nothing for any
    // other name. unreadable is set for a list in a compression this reader does not know.
    [[nodiscard]] static std::optional<Format> formatOf(std::string_view name, bool *unreadable = nullptr);

    AppsPackageListDecoder(Format format, std::function<void(std::string_view line)> line);
    ~AppsPackageListDecoder();
    AppsPackageListDecoder(const AppsPackageListDecoder &) = delete;
    AppsPackageListDecoder &operator=(const AppsPackageListDecoder &) = delete;

    // False once the bytes are damaged or a line is too long; nothing more is handed on then.
    [[nodiscard]] bool feed(std::string_view bytes);
    // False when the compressed stream ended early; hands on the last line.
    [[nodiscard]] bool finish();

    struct Inflater;

private:
    bool text(std::string_view decoded);

    Format m_format;
    std::function<void(std::string_view)> m_line;
    std::unique_ptr<Inflater> m_inflater;
    std::string m_pending;
    bool m_failed = false;
};

} // namespace quarnvel
