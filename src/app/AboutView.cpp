/*
 * Lays out a small dialog of fixed height from top to bottom: a heading row with Done, a one-line
 * description and the version. The button and the dialog's own rejection both end in the same
 * callback, so the owner alone decides when the dialog goes away.
 */
#include "app/AboutView.h"

#include "app/AppVersion.h"
#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarnvel {

AboutView::AboutView(std::function<void()> onClose, QWidget *parent)
    : QDialog(parent)
    , m_onClose(std::move(onClose))
{
    setObjectName("qv-about");
    QVBoxLayout *column = sheetColumn(this, 540, 24, 20);
    fillWithBackgroundBase(this);

    auto *top = new QHBoxLayout;
    top->addWidget(sheetHeading(tr("Quarnvel"), this));
    top->addStretch(1);
    m_done = new QPushButton(tr("Done"), this);
    // Qt makes buttons in a dialog auto-default; without this, Return could press Done.
    m_done->setAutoDefault(false);
    connect(m_done, &QPushButton::clicked, this, [this] { m_onClose(); });
    top->addWidget(m_done);
    column->addLayout(top);

    column->addWidget(new QLabel(tr("Clean, understand and speed up your computer."), this));

    auto *version = new QHBoxLayout;
    version->setSpacing(8);
    auto *label = new QLabel(tr("Version"), this);
    QPalette secondary = label->palette();
    secondary.setColor(QPalette::WindowText, QVStyle::secondaryText());
    label->setPalette(secondary);
    auto *value = new QLabel(AppVersion::fullVersion(), this);
    value->setObjectName("qv-about-version");
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    version->addWidget(label);
    version->addWidget(value);
    version->addStretch(1);
    column->addLayout(version);
    // Has to stay last: the height comes from the finished column, and a row added after it would
    // not be counted.
    setFixedHeight(column->totalSizeHint().height());
}

void AboutView::reject()
{
    m_onClose();
}

} // namespace quarnvel
