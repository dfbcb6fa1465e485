#pragma once

#include "clean/engine/CleanKinds.h"
#include "platform/VolumeCapacity.h"
#include "ui/ByteFormatter.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quarnvel {

// The startup disk under the review list's header: what stays, what the selection would
// free by category, and what is free, with a legend.
class CleanStorageBar : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        CleanCategory category;
        std::int64_t bytes = 0;
        bool operator==(const Segment &) const = default;
    };
    using DiskReader = std::function<std::optional<VolumeCapacity>()>;

    static constexpr int barHeight = 14;
    static constexpr int legendGap = 8;

    [[nodiscard]] static QColor color(CleanCategory category);

    // The bar's rectangles for a width: Kept, one per segment, then Free, which takes what is
    // left (nothing when the others overflow; the rounded clip cuts what does not fit).
    [[nodiscard]] static std::vector<QRectF> pieces(
        double width, const VolumeCapacity &disk, const std::vector<Segment> &segments);

    CleanStorageBar(ByteFormatter formatBytes, DiskReader readDisk, QWidget *parent = nullptr);

    // Reads the disk again; the view calls it when the scan's item count changes.
    void measure();
    void setSegments(std::vector<Segment> segments);

    [[nodiscard]] const std::optional<VolumeCapacity> &disk() const { return m_disk; }
    // The legend's entries as drawn at the current width.
    [[nodiscard]] QStringList legendTexts() const;
    // The tooltip at a point of the bar, empty outside it.
    [[nodiscard]] QString toolTipAt(const QPoint &point) const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return false; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Entry {
        QColor colour;
        QString text;
    };
    [[nodiscard]] std::int64_t selected() const;
    [[nodiscard]] std::int64_t kept() const;
    [[nodiscard]] std::int64_t freeShown() const;
    [[nodiscard]] std::vector<Entry> legend() const;
    [[nodiscard]] static int legendWidth(const std::vector<Entry> &entries, const QFont &font);
    void describe();

    ByteFormatter m_formatBytes;
    DiskReader m_readDisk;
    std::optional<VolumeCapacity> m_disk;
    std::vector<Segment> m_segments;
};

} // namespace quarnvel
