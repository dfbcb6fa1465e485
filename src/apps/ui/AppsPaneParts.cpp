#include "apps/ui/AppsPaneParts.h"

#include <QProgressBar>
#include <QVBoxLayout>

namespace quarnvel {

QWidget *appsSpinner(int width, QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(width, 6);
    return bar;
}

QWidget *appsCentredPage(QWidget *parent, const char *name, int spacing)
{
    auto *page = new QWidget(parent);
    page->setObjectName(name);
    auto *column = new QVBoxLayout(page);
    column->setSpacing(spacing);
    column->addStretch(1);
    return page;
}

} // namespace quarnvel
