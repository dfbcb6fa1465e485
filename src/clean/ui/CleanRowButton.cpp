#include "clean/ui/CleanRowButton.h"

#include <QLayout>

namespace quarnvel {

CleanRowButton::CleanRowButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // A button will not shrink below its hint; a row must, so a long name is elided and
    // the size and buttons beside it stay in view.
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

void CleanRowButton::addLabelWidget(QWidget *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize CleanRowButton::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

QSize CleanRowButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QAbstractButton::minimumSizeHint();
}

void CleanRowButton::paintEvent(QPaintEvent *)
{
    // Plain: only the label's widgets draw.
}

} // namespace quarnvel
