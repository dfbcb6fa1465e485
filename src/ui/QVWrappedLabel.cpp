#include "ui/QVWrappedLabel.h"

#include <algorithm>

namespace quarnvel {

QVWrappedLabel::QVWrappedLabel(int maximumTextWidth, QWidget *parent)
    : QLabel(parent)
    , m_maximumTextWidth(maximumTextWidth)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

QSize QVWrappedLabel::sizeHint() const
{
    // The widest line of the text, capped; then the height the wrap takes at that width.
    const QString shown = text();
    int widest = 0;
    for (const QString &line : shown.split(QLatin1Char('\n')))
        widest = std::max(widest, fontMetrics().horizontalAdvance(line));
    const int width = std::min(widest + 1 + contentsMargins().left() + contentsMargins().right(), m_maximumTextWidth);
    return {width, heightForWidth(width)};
}

} // namespace quarnvel
