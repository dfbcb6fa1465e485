/*
 * Builds a fixed-size sheet that lists every item of a cleanup plan with its tool, title and full
 * path, between a short explanation and two buttons. The content is read from the plan while the
 * sheet is built, and the plan itself is not kept. After that the sheet just passes on the answer:
 * "Clean selected" runs the given callback, "Cancel" rejects the dialog. The heading and the
 * explanation come from static functions of the plan, so the wording can be had without opening a
 * sheet.
 */
#include "aitools/ui/AIToolConfirmation.h"

#include "foundation/Plural.h"
#include "foundation/qt/FileTexts.h"
#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace quarnvel {

AIToolConfirmation::AIToolConfirmation(
    const AIToolPlan &plan, std::function<void()> confirm, const std::string &home, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("qv-ai-confirmation"));
    QVBoxLayout *column = sheetColumn(this, width, 24, 16);
    // The height does not follow the plan: a long list scrolls inside the area below, which takes
    // all the room left over.
    setFixedHeight(height);
    fillWithBackgroundBase(this);
    column->addWidget(sheetHeading(title(plan), this));
    QLabel *explained = plainLabel(explanation(plan), QVStyle::systemFont(12), QVStyle::text(), this);
    explained->setObjectName(QStringLiteral("qv-ai-confirmation-text"));
    explained->setWordWrap(true);
    column->addWidget(explained);

    auto *scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *entries = new QVBoxLayout(content);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(12);
    for (const AIToolItem &item : plan.items) {
        auto *entry = new QWidget(content);
        entry->setObjectName(QStringLiteral("qv-ai-planned-") + QString::fromStdString(item.id));
        auto *lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        lines->addWidget(plainLabel(
            QStringLiteral("%1 · %2").arg(QString::fromUtf8(item.toolName().data(), qsizetype(item.toolName().size())),
                QString::fromStdString(item.title)),
            QVStyle::systemFont(12), QVStyle::text(), entry));
        // Whole: the user confirms exactly which folder goes.
        QLabel *path = plainLabel(
            FileTexts::path(item.url, home), QVStyle::systemFont(11), QVStyle::secondaryText(), entry);
        path->setObjectName(QStringLiteral("qv-ai-planned-path"));
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        path->setWordWrap(true);
        lines->addWidget(path);
        entries->addWidget(entry);
    }
    // Takes up the spare height, so a plan of one or two items stays at the top instead of being
    // spread over the area.
    entries->addStretch(1);
    scroller->setWidget(content);
    // These two calls have to follow setWidget(), which switches automatic background filling on
    // for the widget it is given. Without them the area would paint its own background over the
    // sheet's.
    scroller->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    column->addWidget(scroller, 1);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("qv-ai-confirmation-cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto *clean = new QPushButton(tr("Clean selected"), this);
    clean->setObjectName(QStringLiteral("qv-ai-confirmation-clean"));
    // Return presses this button unless another button takes the key.
    clean->setDefault(true);
    clean->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(QVStyle::warning().name()));
    // The click leaves the sheet open, so the callback can run more than once and has to cope with
    // that. It must hold a function: calling an empty std::function throws.
    connect(clean, &QPushButton::clicked, this, [confirm = std::move(confirm)] { confirm(); });
    buttons->addWidget(clean);
    column->addLayout(buttons);
}

QString AIToolConfirmation::title(const AIToolPlan &plan)
{
    return tr("Clean %1?").arg(QString::fromStdString(plural(static_cast<std::int64_t>(plan.items.size()), "item")));
}

// One Codex chat among the items is enough to switch the whole text, because its removal and
// recovery differ from those of plain files. A plan of nine caches and one such chat gets the
// longer wording.
QString AIToolConfirmation::explanation(const AIToolPlan &plan)
{
    const bool codex
        = std::ranges::any_of(plan.items, [](const AIToolItem &item) { return item.kind == AIToolKind::codexSession; });
    if (codex)
        return tr(
            "Files go to the Trash. Codex chats are deleted with Codex\u2019s own tool after a copy is saved in a "
            "recovery folder; restoring them is manual. Anything in use or changed is kept.");
    return tr("The selected files go to the Trash. Recover files puts them back. Anything in use or changed is kept.");
}

} // namespace quarnvel
