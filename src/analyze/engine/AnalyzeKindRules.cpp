/*
 * Sorts a file or folder into one kind by running ordered tests, where the first match wins. The
 * display name is trimmed and lower-cased and the path is split into lower-cased components, since
 * the tables hold lower-case text and are matched exactly. Link and incomplete states are settled
 * first, then backup names, the extension table, developer folder names, and last the plain folder
 * and file kinds. The tables are function-local statics, built once on first use and only read
 * afterwards.
 */
#include "analyze/engine/AnalyzeKindRules.h"

#include "foundation/Utf8.h"

#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quarnvel {

namespace {

using KindGroup = std::pair<AnalyzeKind, std::vector<std::string_view>>;

const std::unordered_map<std::string_view, AnalyzeKind> &extensionTable()
{
    // The keys are views of string literals, so they stay valid after the local array and its
    // vectors are gone. A new extension must be written in lower case, or look-ups will not find
    // it.
    static const auto table = [] {
        const std::array<KindGroup, 10> groups {{
            {AnalyzeKind::diskImage, {"dmg", "iso", "img", "toast", "sparseimage", "sparsebundle"}},
            {AnalyzeKind::installerApp, {"app", "pkg", "mpkg", "ipa"}},
            {AnalyzeKind::archive,
                {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "tbz", "tbz2", "xz", "txz", "zst", "lz", "lzma", "cab",
                    "jar", "war", "ear"}},
            {AnalyzeKind::image, {"jpg", "jpeg", "png", "gif", "heic", "heif", "webp", "tiff", "tif", "svg"}},
            {AnalyzeKind::video, {"mp4", "mov", "m4v", "avi", "mkv", "webm"}},
            {AnalyzeKind::audio, {"mp3", "m4a", "wav", "flac", "aac", "aiff"}},
            {AnalyzeKind::design, {"psd", "ai", "sketch"}},
            {AnalyzeKind::document,
                {"pdf", "txt", "rtf", "md", "doc", "docx", "ppt", "pptx", "xls", "xlsx", "pages", "numbers", "key",
                    "epub", "csv", "tsv"}},
            {AnalyzeKind::developer,
                {"swift", "m", "mm", "h", "hpp", "c", "cc", "cpp", "rs", "go", "js", "jsx", "ts", "tsx", "py", "rb",
                    "java", "kt", "php", "sh", "zsh", "html", "css", "scss", "vue", "svelte"}},
            {AnalyzeKind::data,
                {"json", "xml", "yaml", "yml", "plist", "sqlite", "sqlite3", "db", "parquet", "avro", "ndjson", "log",
                    "trace", "dump"}},
        }};
        // No extension belongs to two groups, so one map keeps the table's answer.
        std::unordered_map<std::string_view, AnalyzeKind> map;
        for (const auto &[kind, extensions] : groups) {
            for (const auto extension : extensions)
                map.emplace(extension, kind);
        }
        return map;
    }();
    return table;
}

// White space and line breaks at either end, ASCII and the common Unicode ones.
std::string_view trimmed(std::string_view text)
{
    static constexpr std::array<std::string_view, 6> unicodeSpaces {
        "\u00A0", "\u2028", "\u2029", "\u3000", "\u0085", "\u200A"};
    // Passes repeat until one removes nothing, because ASCII and Unicode spaces can be mixed. For
    // U+00A0, space, "Backup", space: the last space goes first, then U+00A0, then the space it
    // had hidden, leaving "Backup".
    for (bool changed = true; changed && !text.empty();) {
        changed = false;
        const char first = text.front();
        const char last = text.back();
        if (first == ' ' || (first >= '\t' && first <= '\r')) {
            text.remove_prefix(1);
            changed = true;
            continue;
        }
        if (last == ' ' || (last >= '\t' && last <= '\r')) {
            text.remove_suffix(1);
            changed = true;
            continue;
        }
        for (const auto space : unicodeSpaces) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                changed = true;
            } else if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                changed = true;
            }
        }
    }
    return text;
}

// The URL's path components, the first being "/", each lower-cased.
std::vector<std::string> lowercaseComponents(const std::string &path)
{
    std::vector<std::string> components {"/"};
    for (const std::string_view piece : pathComponents(path))
        components.push_back(asciiLowercase(piece));
    return components;
}

} // namespace

namespace AnalyzeNativeRules {

// The Chinese words match anywhere in the name, the English ones only as a whole name or after a
// space at the end: "my backup" matches, "backup2" does not.
bool isBackup(std::string_view name, const std::vector<std::string> &components)
{
    if (name.find("备份") != std::string_view::npos || name.find("備份") != std::string_view::npos)
        return true;
    if (name == "backup" || name == "backups" || name.ends_with(" backup") || name == "backups.backupdb")
        return true;
    // Needs the two components next to each other, so everything below MobileSync/Backup counts as
    // backup whatever its own name. Writing the bound as i + 1 avoids an unsigned wrap on an empty
    // list.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        if (components[i] == "mobilesync" && components[i + 1] == "backup")
            return true;
    }
    return false;
}

std::optional<AnalyzeKind> extensionKind(std::string_view extension)
{
    const auto &table = extensionTable();
    const auto found = table.find(extension);
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

bool isDeveloperComponent(std::string_view name)
{
    static const std::unordered_set<std::string_view> components {".git", ".svn", ".hg", ".next", ".nuxt", ".vite",
        ".cache", "node_modules", "deriveddata", ".build", "build", "dist", "target", ".gradle", ".m2", ".cargo",
        ".venv", "venv", "__pycache__", ".pytest_cache"};
    return components.contains(name);
}

} // namespace AnalyzeNativeRules

AnalyzeKind classifyAnalyzeKind(const FileUrl &url, bool isDirectory, bool isLink,
    const std::optional<std::string> &displayName, AnalyzeSizeStatus sizeState, std::int64_t size)
{
    if (isLink)
        return AnalyzeKind::alias;
    // Only a file without any measured bytes stops here; an incomplete directory, or an incomplete
    // file with 4096 bytes, goes on to the rules below.
    if (sizeState == AnalyzeSizeStatus::incomplete && size <= 0 && !isDirectory)
        return AnalyzeKind::incomplete;
    const std::string name = asciiLowercase(trimmed(displayName ? *displayName : url.lastComponent()));
    const std::vector<std::string> components = lowercaseComponents(url.path);
    if (AnalyzeNativeRules::isBackup(name, components))
        return AnalyzeKind::backup;
    // Asked before the developer folders, so node_modules/logo.png is an image while
    // node_modules/LICENSE is developer. The extension comes from the URL, not the display name,
    // and directories are tested too.
    if (const auto kind = AnalyzeNativeRules::extensionKind(asciiLowercase(url.pathExtension())))
        return *kind;
    if (AnalyzeNativeRules::isDeveloperComponent(name))
        return AnalyzeKind::developer;
    // One matching component anywhere in the path is enough: /work/build/notes is developer
    // because of "build".
    for (const std::string &component : components) {
        if (AnalyzeNativeRules::isDeveloperComponent(component))
            return AnalyzeKind::developer;
    }
    if (!isDirectory)
        return AnalyzeKind::other;
    // Reached only by directories that no earlier rule took: ".config" is hidden, while ".git"
    // already left as developer. The names "." and ".." are not hidden folders.
    if (name.size() > 1 && name.front() == '.' && name != "..")
        return AnalyzeKind::hiddenFolder;
    return AnalyzeKind::folder;
}

} // namespace quarnvel
