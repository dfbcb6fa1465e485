#include "ui/QVRowButton.h"

#include <QLayout>

namespace quarnvel {

QVRowButton::QVRowButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // A button will not shrink below its hint; a row must, so a long name is elided and
    // the size and buttons beside it stay in view.
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

void QVRowButton::addLabelWidget(QWidget *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize QVRowButton::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

QSize QVRowButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QAbstractButton::minimumSizeHint();
}

void QVRowButton::paintEvent(QPaintEvent *)
{
    // Plain: only the label's widgets draw.
}

} // namespace quarnvel
