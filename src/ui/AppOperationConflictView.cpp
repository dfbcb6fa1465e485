/*
 * Shows a refused request as a sheet and keeps that sheet in step with the coordinator's conflict.
 * install() listens for conflictChanged, replaces or closes the current sheet, and clears the
 * conflict when the user closes it.
 */
#include "ui/AppOperationConflictView.h"

#include "foundation/qt/AppOperationCoordinator.h"
#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarnvel {

AppOperationConflictView::AppOperationConflictView(const QString &message, QWidget *parent)
    : QDialog(parent)
{
    setObjectName("qv-operation-conflict");
    QVBoxLayout *column = sheetColumn(this, 450, 24, 16);
    fillWithBackgroundBase(this);
    column->addWidget(sheetHeading(tr("Another task is running"), this));
    auto *text = new QLabel(message, this);
    text->setObjectName("qv-operation-conflict-message");
    text->setWordWrap(true);
    // Keeps characters such as < in the message from being read as markup.
    text->setTextFormat(Qt::PlainText);
    text->setFont(QVStyle::systemFont(12));
    QPalette secondary = text->palette();
    secondary.setColor(QPalette::WindowText, QVStyle::secondaryText());
    text->setPalette(secondary);
    column->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("qv-operation-conflict-ok");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(ok);
    column->addLayout(row);
    // The message wraps, so the height is computed for the 450 pixel width once all rows are in
    // place.
    setFixedHeight(column->totalHeightForWidth(450));
}

void AppOperationConflictView::install(AppOperationCoordinator &operations, QWidget *host)
{
    // Shared by both lambdas, which outlive this function; it tracks the one sheet on screen.
    auto shown = std::make_shared<QPointer<AppOperationConflictView>>();
    QObject::connect(&operations, &AppOperationCoordinator::conflictChanged, host, [&operations, host, shown] {
        const auto &conflict = operations.conflict();
        // Disconnected first, so the outgoing sheet's finished handler can no longer clear the
        // pointer or the conflict.
        if (*shown) {
            // A new notice replaces the one on screen; a cleared one closes it.
            (*shown)->disconnect(host);
            (*shown)->hide();
            (*shown)->deleteLater();
            *shown = nullptr;
        }
        if (!conflict)
            return;
        auto *sheet = new AppOperationConflictView(QString::fromStdString(conflict->message), host);
        const Uuid id = conflict->id;
        QObject::connect(sheet, &QDialog::finished, host, [&operations, id, sheet, shown] {
            *shown = nullptr;
            sheet->deleteLater();
            // The id check keeps a late close from clearing a newer conflict: closing notice A
            // leaves notice B alone.
            if (operations.conflict() && operations.conflict()->id == id)
                operations.setConflict(std::nullopt);
        });
        *shown = sheet;
        sheet->open();
    });
}

} // namespace quarnvel
