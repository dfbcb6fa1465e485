/*
 * Builds the controls for chat ages and keeps them in step with the controller, which owns the
 * values. A choice travels from a picker or the menu to the controller, and showState then reads
 * the ages back into the pickers. Inside the pickers 0 days stands for keeping all chats; towards
 * the controller that is an empty optional.
 */
#include "aitools/ui/AIToolRetentionPanel.h"

#include "aitools/controller/AIToolController.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/ReferenceStyle.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quarnvel {

namespace {

QString olderThan(int days)
{
    return QObject::tr("Older than %1 days").arg(days);
}

} // namespace

// Fills m_pickers while building the grid and calls showState last, because showState can only
// update pickers already in the map.
AIToolRetentionPanel::AIToolRetentionPanel(AIToolController &ai, QWidget *parent)
    : QVFilledPanel(ReferenceStyle::navFill(), 12, parent)
    , m_ai(ai)
{
    setObjectName(QStringLiteral("qv-ai-retention"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    QLabel *caption = plainLabel(tr("Choose how old chats must be before they can be cleaned. All chats are kept by "
                                    "default. This works for Codex, Claude Code, Cursor and Pi; other tools are "
                                    "checked for caches and old versions."),
        QVStyle::systemFont(11), QVStyle::text(), this);
    caption->setWordWrap(true);
    column->addWidget(caption);

    auto *applyRow = new QHBoxLayout;
    auto *apply = new QPushButton(tr("Apply to all tools"), this);
    apply->setObjectName(QStringLiteral("qv-ai-apply-all"));
    auto *menu = new QMenu(apply);
    menu->setObjectName(QStringLiteral("qv-ai-apply-all-menu"));
    // The menu actions only tell the controller; the pickers follow at the next showState.
    menu->addAction(tr("Keep all chats"), this, [this] { m_ai.setAllRetention(std::nullopt); });
    for (int days : choices)
        menu->addAction(olderThan(days), this, [this, days] { m_ai.setAllRetention(days); });
    apply->setMenu(menu);
    applyRow->addWidget(apply);
    applyRow->addStretch(1);
    column->addLayout(applyRow);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    int cell = 0;
    for (AIToolID tool : tools) {
        auto *entry = new QHBoxLayout;
        // A string_view need not end in a null byte, so its length is passed along in each
        // conversion.
        const std::string_view name = title(tool);
        entry->addWidget(plainLabel(
            QString::fromUtf8(name.data(), qsizetype(name.size())), QVStyle::systemFont(12), QVStyle::text(), this));
        entry->addStretch(1);
        auto *picker = new QComboBox(this);
        picker->setObjectName(QStringLiteral("qv-ai-keep-") + QString::fromUtf8(toString(tool)));
        picker->setAccessibleName(QString::fromUtf8(name.data(), qsizetype(name.size())));
        // As wide as its longest age, also one set elsewhere and added later: a fixed width
        // cut "Older than 90 days" in the desktop's font.
        picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        picker->addItem(tr("Keep all"), 0);
        for (int days : choices)
            picker->addItem(olderThan(days), days);
        // activated fires for a user's choice and not for setCurrentIndex, so showState cannot set
        // off another change. The picker and tool are captured by value because the loop variables
        // are gone by then.
        connect(picker, &QComboBox::activated, this, [this, picker, tool](int index) {
            const int days = picker->itemData(index).toInt();
            // Item data 0 becomes nullopt, 30 becomes an age of 30 days.
            m_ai.setRetention(days == 0 ? std::nullopt : std::optional(days), tool);
            showState(); // a refused change shows the kept value again
        });
        entry->addWidget(picker);
        m_pickers[tool] = picker;
        // Two pickers to a row: cells 0 to 3 land at (0,0), (0,1), (1,0) and (1,1).
        grid->addLayout(entry, cell / 2, cell % 2);
        ++cell;
    }
    column->addLayout(grid);
    showState();
}

void AIToolRetentionPanel::showState()
{
    for (const auto &[tool, picker] : m_pickers) {
        // A tool missing from the map keeps all its chats, so it maps to 0, the data of the first
        // item.
        const auto found = m_ai.keepDays().find(tool);
        const int days = found == m_ai.keepDays().end() ? 0 : found->second;
        const QSignalBlocker quiet(picker);
        // Looked up by days, not by position. An age of 45 is not found the first time and gets
        // its own item; later calls find that item, so it is not added twice.
        const int index = picker->findData(days);
        if (index >= 0) {
            picker->setCurrentIndex(index);
        } else {
            // An age set elsewhere that is not one of the choices is shown as it is.
            picker->addItem(olderThan(days), days);
            picker->setCurrentIndex(picker->count() - 1);
        }
    }
}

} // namespace quarnvel
