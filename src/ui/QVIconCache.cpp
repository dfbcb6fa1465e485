/*
 * Keeps icons already looked up in two tables, one keyed by bundle or file path and one by theme
 * name. A request reduces its input to a key, returns a stored icon if there is one, and otherwise
 * runs the matching lookup and stores the result. Both tables are unlocked, which is why access is
 * tied to the application's thread.
 */
#include "ui/QVIconCache.h"

#include "platform/ApplicationIdentity.h"
#include "platform/HomeLayout.h"
#include "ui/QVImage.h"
#include "ui/QVWorkspaceIcons.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>
#include <QThread>

namespace quarnvel {

QVIconCache::QVIconCache(Lookup lookup, Lookup themeLookup)
    : m_lookup(std::move(lookup))
    , m_themeLookup(std::move(themeLookup))
{
}

QVIconCache &QVIconCache::shared()
{
    static QVIconCache cache(&QVWorkspaceIcons::icon, [](const std::string &name) {
        // The folder list is built on the first theme lookup and reused after that; without a home
        // layout it stays empty.
        static const std::vector<std::string> folders = [] {
            const auto layout = HomeLayout::production();
            return layout ? xdgDataFolders(layout->home) : std::vector<std::string> {};
        }();
        return QVWorkspaceIcons::themeIcon(name, folders);
    });
    return cache;
}

std::string QVIconCache::iconPath(std::string_view path)
{
    if (path.ends_with(".app"))
        return std::string(path);
    // The search runs from the end, so "/x/A.app/B.app/run" gives "/x/A.app/B.app". Adding 4 keeps
    // ".app" and drops the slash.
    if (const auto found = path.rfind(".app/"); found != std::string_view::npos)
        return std::string(path.substr(0, found + 4));
    return std::string(path);
}

QIcon QVIconCache::icon(const std::optional<std::string> &path)
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    std::string key = path ? iconPath(*path) : std::string();
    if (const auto found = m_icons.find(key); found != m_icons.end())
        return found->second;
    QIcon image = m_lookup(key);
    // Bounded by starting over, not by tracking use: a full table is rare and cheap to refill.
    if (m_icons.size() > maximumEntries)
        m_icons.clear();
    m_icons.emplace(std::move(key), image);
    return image;
}

QIcon QVIconCache::themeIcon(const std::string &name)
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    if (const auto found = m_themeIcons.find(name); found != m_themeIcons.end())
        return found->second;
    QIcon image = m_themeLookup ? m_themeLookup(name) : QIcon();
    if (m_themeIcons.size() > maximumEntries)
        m_themeIcons.clear();
    // A null result is stored as well, so a name without an icon isn't looked up again until the
    // table is emptied. The size is tested before inserting, so a table can reach 501 entries
    // before the next new name clears it.
    m_themeIcons.emplace(name, image);
    return image;
}

QIcon QVIconCache::applicationIcon(const std::optional<std::string> &themeName, const std::optional<std::string> &path)
{
    if (themeName) {
        // A null themed icon falls through to the path's icon.
        if (QIcon themed = themeIcon(*themeName); !themed.isNull())
            return themed;
    }
    return icon(path);
}

void QVIconCache::paint(QPainter &painter, const QRectF &box, const std::optional<std::string> &path)
{
    paint(painter, box, icon(path));
}

void QVIconCache::paint(QPainter &painter, const QRectF &box, const QIcon &icon)
{
    const qreal scale = QVImage::deviceScale(painter);
    // Asks for device pixels, so a 16-unit box at scale 2 requests 32 pixels and stays sharp.
    const QPixmap picture = icon.pixmap((box.size() * scale).toSize());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(box, picture, QRectF(picture.rect()));
    painter.restore();
}

} // namespace quarnvel
