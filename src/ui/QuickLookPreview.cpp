#include "ui/QuickLookPreview.h"

#include "platform/Sys.h"
#include "ui/QuickLookPanel.h"

#include <QApplication>

#include <fcntl.h>

namespace quarnvel {

namespace {

// A preview opens regular files and folders only (links followed): never a FIFO or a
// device, whose opening could block or act on hardware.
bool isPreviewable(const QString &path)
{
    const auto info = sys::statFollowingLinks(AT_FDCWD, path.toStdString());
    return info && (info->isRegular() || info->isDirectory());
}

// The window the preview opens over: the main window, else the active one.
const QWidget *previewedWindow()
{
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == QStringLiteral("quarnvel-main-window"))
            return widget;
    }
    const QWidget *active = QApplication::activeWindow();
    return active && active->objectName() != QStringLiteral("qv-quick-look") ? active : nullptr;
}

} // namespace

QuickLookPreview::QuickLookPreview(Beep beep)
    : m_beep(std::move(beep))
{
}

QuickLookPreview::~QuickLookPreview() = default;

QuickLookPreview &QuickLookPreview::shared()
{
    // Kept for the life of the process; never destroyed after the application object.
    static auto *preview = new QuickLookPreview([] { QApplication::beep(); });
    return *preview;
}

std::optional<QString> QuickLookPreview::previewItem(int index) const
{
    if (index < 0 || index >= m_items.size())
        return std::nullopt;
    return m_items[index];
}

bool QuickLookPreview::isPanelVisible() const
{
    return m_panel && m_panel->isVisible();
}

void QuickLookPreview::toggle(const QStringList &paths)
{
    QStringList candidates;
    for (const QString &path : paths) {
        if (isPreviewable(path))
            candidates << path;
    }
    if (candidates.isEmpty()) {
        m_beep();
        return;
    }
    if (isPanelVisible() && candidates == m_items) {
        m_panel->hide();
        return;
    }
    m_items = candidates;
    const bool opening = !isPanelVisible();
    if (!m_panel)
        m_panel = std::make_unique<QuickLookPanel>();
    m_panel->showItems(m_items);
    const QWidget *anchor = opening ? previewedWindow() : nullptr;
    if (anchor)
        m_panel->centreOn(*anchor);
    m_panel->show();
    if (anchor)
        m_panel->centreOn(*anchor);
    m_panel->raise();
    m_panel->activateWindow();
}

} // namespace quarnvel
