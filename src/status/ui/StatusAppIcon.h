#pragma once

#include <QWidget>

#include <optional>
#include <string>

class QPainter;

namespace quarnvel {

class QVIconCache;

// An application's icon: its desktop entry's where it has one, the bundle's when the path
// lies in a bundle, else the terminal tile, filling the widget's square.
class StatusAppIcon : public QWidget {
    Q_OBJECT
public:
    StatusAppIcon(std::optional<std::string> path, int size, QWidget *parent = nullptr);

    void setPath(std::optional<std::string> path);
    [[nodiscard]] const std::optional<std::string> &path() const { return m_path; }
    // A desktop entry's Icon=, shown before the path's icon where the desktop has it.
    void setIcon(std::optional<std::string> icon);

    // Whether path shows the bundle's icon rather than the tile.
    [[nodiscard]] static bool showsBundleIcon(const std::optional<std::string> &path);
    // Draws what the widget shows into box; the tile never asks the cache.
    static void paint(QPainter &painter, const QRectF &box, const std::optional<std::string> &path,
        QVIconCache &cache, const std::optional<std::string> &icon = std::nullopt);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<std::string> m_path;
    std::optional<std::string> m_icon;
};

} // namespace quarnvel
