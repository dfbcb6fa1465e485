/*
 * Builds the card of one category: a header with a check button and an expanding button, the item
 * rows when expanded, and an optional unlock block. Clicks only change the controller. The
 * expanded state is read once, in the constructor, so a change of it shows only in a newly built
 * card, while a change of selection shows after refresh, which reads the counts from the
 * controller again.
 */
#include "clean/ui/CleanCategoryCard.h"

#include "clean/controller/CleanController.h"
#include "clean/ui/CleanCategoryText.h"
#include "clean/ui/CleanSelectionCounts.h"
#include "ui/QVIcon.h"
#include "ui/QVRowButton.h"
#include "ui/QVSelectionButton.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"

#include <QHBoxLayout>
#include <QLabel>

namespace quarnvel {

// The labels for count and size start empty and are filled by the refresh at the end, which
// therefore has to come after all parts and rows exist.
CleanCategoryCard::CleanCategoryCard(CleanController &clean, CleanCategory category, const CleanRowServices &services,
    QWidget *unlockBlock, QWidget *parent)
    : QVCard(16, parent)
    , m_clean(clean)
    , m_category(category)
    , m_services(services)
    , m_check(new QVSelectionButton)
    , m_expand(new QVRowButton)
{
    setObjectName(QStringLiteral("qv-clean-card-") + QString::fromLatin1(toString(category)));
    const bool expanded = m_clean.expandedCategories().contains(category);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 0);
    header->setSpacing(13);
    connect(m_check, &QAbstractButton::clicked, this, [this] { m_clean.toggleCategory(m_category); });
    header->addWidget(m_check, 0, Qt::AlignVCenter);

    m_expand->setObjectName(QStringLiteral("qv-clean-category-") + QString::fromLatin1(toString(category)));
    m_expand->setAccessibleName(CleanCategoryText::title(category));
    m_expand->setMinimumHeight(64);
    auto *label = new QHBoxLayout(m_expand);
    label->setContentsMargins(0, 10, 0, 10);
    label->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(5);
    QLabel *title = plainLabel(
        CleanCategoryText::title(category), QVStyle::systemFont(13, QFont::Medium), QVStyle::text(), m_expand);
    title->setObjectName("qv-clean-card-title");
    m_count = plainLabel({}, QVStyle::systemFont(12), QVStyle::navText(), m_expand);
    m_count->setObjectName("qv-clean-card-count");
    titleRow->addWidget(title);
    titleRow->addWidget(m_count);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    QLabel *description = plainLabel(
        CleanCategoryText::description(category), QVStyle::systemFont(12), QVStyle::secondaryText(), m_expand);
    description->setWordWrap(true);
    // Room for two lines of wrapped text: with a line spacing of 15 the limit is 30 pixels.
    description->setMaximumHeight(2 * description->fontMetrics().lineSpacing());
    texts->addWidget(description);
    label->addLayout(texts, 1);
    label->addSpacing(8);
    m_size = plainLabel({}, QVStyle::systemFont(13), QVStyle::text(), m_expand);
    m_size->setObjectName("qv-clean-card-size");
    label->addWidget(m_size, 0, Qt::AlignVCenter);
    auto *chevron = new QVIcon(expanded ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down"), 14, m_expand);
    setTextColour(chevron, QVStyle::navText());
    label->addWidget(chevron, 0, Qt::AlignVCenter);
    // Runs after the labels and the chevron are made; a child added to the button later would not
    // be handed over.
    for (QWidget *child : m_expand->findChildren<QWidget *>())
        m_expand->addLabelWidget(child);
    m_expand->setWhatsThis(expanded ? tr("Collapse") : tr("Expand"));
    connect(m_expand, &QAbstractButton::clicked, this, [this] {
        auto categories = m_clean.expandedCategories();
        // erase returns how many it removed, so 0 means the category was collapsed and has to be
        // inserted. The work is done on a copy, and the whole set is handed back at once.
        if (!categories.erase(m_category))
            categories.insert(m_category);
        m_clean.setExpandedCategories(std::move(categories));
    });
    header->addWidget(m_expand, 1);
    // Both buttons were made without a parent. Adding the header to the card's own layout makes
    // the card their parent, and so their owner.
    column->addLayout(header);

    if (expanded) {
        const auto &result = m_clean.result();
        // The home folder recorded with the result is used where there is a result, the
        // controller's own otherwise.
        const auto rows = CleanReviewRow::make(m_clean.categoryItems(category), result ? result->home : m_clean.home());
        for (const CleanReviewRow &row : rows) {
            auto *widget = new CleanItemRow(m_clean, row, m_services, this);
            // The card owns the rows as their parent; m_rows only points to them so that refresh
            // can reach them.
            m_rows.push_back(widget);
            column->addWidget(widget);
        }
        column->addSpacing(8);
    }
    // Null means no block. Otherwise the card takes ownership and shows it below the rows, or
    // directly below the header when collapsed.
    if (unlockBlock) {
        unlockBlock->setParent(this);
        unlockBlock->setContentsMargins(14, 0, 14, 12);
        column->addWidget(unlockBlock);
    }
    refresh();
}

QString CleanCategoryCard::countText() const
{
    const auto counts
        = CleanSelectionCounts::of(m_clean.categoryItems(m_category), m_clean.selectedIDs(), m_clean.selectableIDs());
    // The second number counts the items that can be selected, not all items of the category.
    return QStringLiteral("%1/%2 selected").arg(counts.selected).arg(counts.selectable);
}

QString CleanCategoryCard::sizeText() const
{
    const auto counts
        = CleanSelectionCounts::of(m_clean.categoryItems(m_category), m_clean.selectedIDs(), m_clean.selectableIDs());
    const QString selected = m_services.formatBytes(counts.selectedBytes);
    // One size when everything is selected, otherwise "selected / total". The raw byte counts are
    // compared, so two amounts that differ slightly but format alike still show both.
    return counts.selectedBytes == counts.totalBytes
        ? selected
        : selected + QStringLiteral(" / ") + m_services.formatBytes(counts.totalBytes);
}

void CleanCategoryCard::refresh()
{
    const auto counts
        = CleanSelectionCounts::of(m_clean.categoryItems(m_category), m_clean.selectedIDs(), m_clean.selectableIDs());
    const QString title = CleanCategoryText::title(m_category);
    m_check->setState(counts.isSelected(), counts.isMixed(), counts.isLocked(), QStringLiteral("Select ") + title);
    m_count->setText(countText());
    m_size->setText(sizeText());
    // Unlike the visible size, the spoken description gives both amounts even when they are equal.
    m_expand->setAccessibleDescription(QStringLiteral("%1/%2 selected, ").arg(counts.selected).arg(counts.selectable)
        + m_services.formatBytes(counts.selectedBytes) + QStringLiteral(" / ")
        + m_services.formatBytes(counts.totalBytes));
    // A collapsed card has no rows, so the loop does nothing there.
    for (CleanItemRow *row : m_rows)
        row->refresh();
}

} // namespace quarnvel
