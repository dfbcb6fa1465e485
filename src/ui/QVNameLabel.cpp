#include "ui/QVNameLabel.h"

#include "foundation/qt/ShownText.h"

#include <QPainter>

namespace quarnvel {

QVNameLabel::QVNameLabel(const QString &text, const QFont &font, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText); // never rich text from a file name
    setFont(font);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setToolTip(nameToolTip(text));
}

QString QVNameLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize QVNameLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + 1, fontMetrics().height()};
}

QSize QVNameLabel::minimumSizeHint() const
{
    // Any width: what does not fit is cut, not pushed past the sheet's edge.
    return {0, fontMetrics().height()};
}

void QVNameLabel::paintEvent(QPaintEvent *event)
{
    const QString shown = shownText();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

} // namespace quarnvel
