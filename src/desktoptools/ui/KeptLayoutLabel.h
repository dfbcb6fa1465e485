#pragma once

#include "desktoptools/ui/KeptPainting.h"

#include <QLabel>
#include <QTextLayout>

#include <array>
#include <memory>
#include <vector>

namespace quarnvel {

// A plain-text label that keeps its text laid out, per line width, until the text or the font
// changes. A label shapes its whole text again for every size a layout asks and for every
// paint; a sheet that is repainted after each change would shape every line several times.
// Measured and painted exactly as a plain label; what this does not copy (selectable text, a
// frame, an indent, a mnemonic, tabs, right-to-left or right-aligned text, decorated or
// disabled text) is left to the label itself. A label that fills its background with a plain
// colour also keeps what it painted, and paints again by copying it.
class KeptLayoutLabel : public QLabel {
    Q_OBJECT
public:
    enum class Wrap { words, none };

    KeptLayoutLabel(const QString &text, Wrap wrap, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The text's lines at one line width, placed as QPainter::drawText places them.
    struct Laid {
        qreal lineWidth = -1;
        std::unique_ptr<QTextLayout> layout;
        std::vector<qreal> bottoms; // the bottom of each line
    };
    // What drawText would draw into a rectangle: its first lineCount lines within bounds.
    struct Placed {
        const Laid *laid = nullptr;
        int lineCount = 0;
        QRectF bounds;
    };

    [[nodiscard]] bool keepsLayout() const;
    [[nodiscard]] int textFlags() const;
    [[nodiscard]] const Laid &laidOut(qreal lineWidth) const;
    [[nodiscard]] Placed place(const QRectF &rect, int flags, bool whole) const;
    [[nodiscard]] QSize sizeForWidth(int width) const;
    void drawText(QPainter &painter, int flags) const;

    mutable QString m_laidText;
    mutable QFont m_laidFont;
    mutable std::array<Laid, 8> m_laid; // a wrapped label measures at up to seven widths
    mutable std::size_t m_nextSlot = 0;

    KeptPainting m_painting;
};

} // namespace quarnvel
