/*
 * Asks the user to confirm an action on a list of paths and reports the answer through two
 * closures. The action button runs confirm, while Cancel, Escape and the window's close button all
 * run cancel. None of these paths hides or deletes the dialog here, so it stays up until its owner
 * takes it down.
 */
#include "ui/ToolReviewSheet.h"

#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quarnvel {

ToolReviewSheet::ToolReviewSheet(const QString &title, const QString &detail, const QStringList &paths,
    const QString &action, std::function<void()> confirm, std::function<void()> cancel, QWidget *parent)
    : QDialog(parent)
    , m_confirm(std::move(confirm))
    , m_cancel(std::move(cancel))
{
    setObjectName("qv-tool-review");
    QVBoxLayout *column = sheetColumn(this, 550, 28, 16);
    column->addWidget(sheetHeading(title, this));

    auto *explanation = new QLabel(detail, this);
    // Keeps any markup characters in the detail text literal instead of letting QLabel detect rich
    // text.
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    QPalette secondary = explanation->palette();
    secondary.setColor(QPalette::WindowText, QVStyle::secondaryText());
    explanation->setPalette(secondary);
    column->addWidget(explanation);

    m_paths = selectableLines(paths, 10, QVStyle::systemFont(11), this);
    m_paths->setMaximumHeight(220);
    const int contentHeight = m_paths->widget()->sizeHint().height();
    // The list is as tall as its paths up to 220 pixels: content of 90 gives 90, content of 400
    // gives 220 and scrolls.
    m_paths->setFixedHeight(std::min(contentHeight, 220));
    column->addWidget(m_paths);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_actionButton = new QPushButton(action, this);
    // Neither is a default button, so Return does nothing by itself.
    for (QPushButton *button : {m_cancelButton, m_actionButton}) {
        // Push buttons in a dialog are auto-default unless told otherwise, and Return would then
        // press one of them.
        button->setAutoDefault(false);
        button->setDefault(false);
        buttons->addWidget(button);
    }
    QPalette destructive = m_actionButton->palette();
    destructive.setColor(QPalette::ButtonText, QColor(255, 105, 97));
    m_actionButton->setPalette(destructive);
    column->addLayout(buttons);

    // The width is fixed; the height follows the wrapped explanation.
    setFixedHeight(column->hasHeightForWidth() ? column->totalHeightForWidth(550) : column->totalSizeHint().height());

    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_cancel(); });
    connect(m_actionButton, &QPushButton::clicked, this, [this] { m_confirm(); });
}

void ToolReviewSheet::reject()
{
    // QDialog::reject() is deliberately not called, since it would hide the sheet before the owner
    // has ended the presentation.
    m_cancel();
}

void ToolReviewSheet::closeEvent(QCloseEvent *event)
{
    // An ignored close event leaves the window open, so closing it only asks to cancel, just as
    // Escape does through reject().
    event->ignore();
    m_cancel();
}

} // namespace quarnvel
