/*
 * Builds a popup menu from a list of options and opens it under a given widget. The constructor
 * makes each row a flat button with its own labels laid over it, and popup sizes and places the
 * finished frame. A click closes the popup and then runs the option's function.
 */
#include "apps/ui/AppsFilterPopover.h"

#include "ui/QVImages.h"
#include "ui/QVStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarnvel {

namespace {

// Draws 28 by 28 device pixels at ratio 2, which gives a mark of 14 by 14 logical pixels.
QPixmap check()
{
    QPixmap pixmap(28, 28);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QVImages::shared()
        .icon(QStringLiteral("check"), QStringLiteral("tabler-"))
        .paint(painter, QRectF(0, 0, 14, 14), QVStyle::text());
    return pixmap;
}

} // namespace

AppsFilterPopover::AppsFilterPopover(std::vector<Option> options, QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    setObjectName("qv-software-filter-popover");
    // The popup is destroyed once closed, so a pointer to it must not be kept past that point.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(180);
    setStyleSheet(
        QStringLiteral("#qv-software-filter-popover { background: %1; border: 1px solid rgba(255,255,255,25); "
                       "border-radius: 10px; }")
            .arg(QVStyle::navFill().name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);
    for (Option &option : options) {
        if (option.dividerBefore) {
            auto *divider = new QFrame(this);
            divider->setObjectName("qv-software-filter-divider");
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,25);"));
            column->addSpacing(4);
            column->addWidget(divider);
            column->addSpacing(4);
        }
        auto *row = new QPushButton(this);
        row->setAutoDefault(false);
        row->setObjectName(option.name);
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        // The button has no text of its own, so a screen reader gets the title and the selected
        // state from here.
        row->setAccessibleName(option.title);
        row->setAccessibleDescription(option.selected ? QStringLiteral("selected") : QString());
        auto *content = new QHBoxLayout(row);
        content->setContentsMargins(2, 7, 2, 7);
        auto *title = new QLabel(option.title, row);
        // Keeps a title that contains markup from being rendered as rich text.
        title->setTextFormat(Qt::PlainText);
        title->setFont(QVStyle::systemFont(12, QFont::Medium));
        // Lets the click through to the button underneath; the check mark needs the same.
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        content->addWidget(title, 1);
        if (option.selected) {
            auto *mark = new QLabel(row);
            mark->setObjectName("qv-software-filter-check");
            mark->setPixmap(check());
            mark->setAttribute(Qt::WA_TransparentForMouseEvents);
            content->addWidget(mark);
        }
        // The style sheet sizes a button by its own text, which these rows keep empty.
        const int height = QFontMetrics(title->font()).height() + 14;
        // The 14 added to the font height covers the layout's 7 px margins above and below, so a
        // 15 px font gives a 29 px row.
        row->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; "
                                          "min-height: %1px; max-height: %1px; }")
                               .arg(height));
        // Closing first is fine even with delete on close, because Qt defers the deletion to the
        // event loop and the captured function outlives this call. The function must not be empty,
        // since calling an empty one throws.
        connect(row, &QPushButton::clicked, this, [this, choose = std::move(option.choose)] {
            close();
            choose();
        });
        column->addWidget(row);
    }
}

void AppsFilterPopover::popup(const QWidget &anchor)
{
    // The size has to be settled before the popup is placed and shown. The 6 leaves a gap, so
    // under a 30 px high anchor the popup starts 36 px below the anchor's top.
    adjustSize();
    move(anchor.mapToGlobal(QPoint(0, anchor.height() + 6)));
    show();
}

} // namespace quarnvel
