/*
 * Builds a QProgressBar whose range of 0 to 0 makes Qt show it as busy.
 */
#include "ui/QVBusyBar.h"

#include <QProgressBar>

namespace quarnvel {

QProgressBar *busyBar(QSize size, QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(size);
    return bar;
}

} // namespace quarnvel
