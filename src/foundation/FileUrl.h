#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// A file URL as the stored results write it: an absolute path, and whether the URL was made
// for a directory (its text then ends with "/"). Two URLs are equal when their texts are.
struct FileUrl {
    std::string path; // absolute, without a trailing "/" except for "/" itself
    bool isDirectory = false;

    [[nodiscard]] static FileUrl file(std::string path);
    [[nodiscard]] static FileUrl directory(std::string path);

    // "file://" followed by the percent-encoded path, "/" appended for a directory URL.
    [[nodiscard]] std::string text() const;
    // The URL of a "file://" text; nothing for another scheme, a relative path or bad escapes.
    [[nodiscard]] static std::optional<FileUrl> fromText(std::string_view text);

    [[nodiscard]] std::string lastComponent() const;
    [[nodiscard]] FileUrl parent() const;
    [[nodiscard]] FileUrl appending(std::string_view name) const;
    // Text after the last "." of the last component ("" when it has none or only begins with one).
    [[nodiscard]] std::string pathExtension() const;

    auto operator<=>(const FileUrl &) const = default;
};

// The path without trailing "/", except for "/" itself.
[[nodiscard]] std::string withoutTrailingSlashes(std::string path);
// Path P lies inside root R when P equals R or begins with R followed by "/".
[[nodiscard]] bool pathInside(std::string_view path, std::string_view root);
// The non-empty "/"-separated pieces of a path.
[[nodiscard]] std::vector<std::string_view> pathComponents(std::string_view path);

} // namespace quarnvel

template <> struct std::hash<quarnvel::FileUrl> {
    std::size_t operator()(const quarnvel::FileUrl &url) const noexcept
    {
        return std::hash<std::string>()(url.path) ^ (url.isDirectory ? 0x9e3779b97f4a7c15ULL : 0);
    }
};
