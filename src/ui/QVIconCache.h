#pragma once

#include <QIcon>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

class QPainter;
class QRectF;

namespace quarnvel {

// Icons of applications and executables, one per enclosing application bundle. Filled on
// demand and emptied as a whole once it holds more than maximumEntries. Main thread only.
class QVIconCache {
public:
    // The icon for a key: a bundle's own icon for a key ending in ".app", else a generic one.
    using Lookup = std::function<QIcon(const std::string &key)>;

    // themeLookup: a desktop entry's Icon= to its picture, null when there is none.
    explicit QVIconCache(Lookup lookup, Lookup themeLookup = {});

    // The cache every view shares, over the desktop's icons.
    [[nodiscard]] static QVIconCache &shared();

    // Never a null icon; no path is the key "".
    [[nodiscard]] QIcon icon(const std::optional<std::string> &path);
    // A desktop entry's icon, looked up once per name; null when it has none.
    [[nodiscard]] QIcon themeIcon(const std::string &name);
    // An application's picture: its desktop entry's Icon= where the theme has it, else icon(path).
    [[nodiscard]] QIcon applicationIcon(
        const std::optional<std::string> &themeName, const std::optional<std::string> &path);
    // Draws icon(path) stretched over box, smoothly: an icon never grows past its largest picture.
    void paint(QPainter &painter, const QRectF &box, const std::optional<std::string> &path);
    static void paint(QPainter &painter, const QRectF &box, const QIcon &icon);
    // The innermost application bundle enclosing path, or path itself when it lies in none.
    // Literal and case-sensitive: nothing is looked up on disk.
    [[nodiscard]] static std::string iconPath(std::string_view path);

    [[nodiscard]] std::size_t size() const { return m_icons.size(); }

    static constexpr std::size_t maximumEntries = 500;

private:
    Lookup m_lookup;
    Lookup m_themeLookup;
    std::unordered_map<std::string, QIcon> m_icons;
    std::unordered_map<std::string, QIcon> m_themeIcons;
};

} // namespace quarnvel
