/*
 * Starts a vertically centred page: the opening stretch is balanced by a closing one the caller
 * adds.
 */
#include "apps/ui/AppsPaneParts.h"

#include <QVBoxLayout>

namespace quarnvel {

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
