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
    QStringList shown = text().split(QLatin1Char('\n'));
    for (QString &line : shown)
        line = fontMetrics().elidedText(line, Qt::ElideMiddle, contentsRect().width());
    return shown.join(QLatin1Char('\n'));
}

QSize QVNameLabel::sizeHint() const
{
    const QSize needed = fontMetrics().size(0, text());
    return {needed.width() + 1, needed.height()};
}

QSize QVNameLabel::minimumSizeHint() const
{
    // Any width: what does not fit is cut, not pushed past the sheet's edge. Every line stays.
    return {0, fontMetrics().size(0, text()).height()};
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
