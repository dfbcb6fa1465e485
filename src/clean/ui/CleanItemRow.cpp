/*
 * Shows one review row, which may stand for a single item or a group, and passes clicks and menu
 * choices to the controller. The row keeps its own copy of the data, but selection, exclusions and
 * running owners are read from the controller each time they are needed. The constructor builds
 * the widgets and ends with a refresh, which fills in the parts that depend on the selection.
 * Toggling doesn't redraw the row from here: whoever owns it must call refresh after the selection
 * changes. Showing, previewing and size formatting go through the services handed in.
 */
#include "clean/ui/CleanItemRow.h"

#include "clean/controller/CleanController.h"
#include "clean/ui/CleanSelectionCounts.h"
#include "foundation/Plural.h"
#include "foundation/qt/FileTexts.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVElidedLabel.h"
#include "ui/QVIcon.h"
#include "ui/QVIconButton.h"
#include "ui/QVRowButton.h"
#include "ui/QVSelectionButton.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/QuickLookPreview.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

#include <algorithm>

namespace quarnvel {

namespace {

QString safetyWord(CleanSafety safety)
{
    switch (safety) {
    case CleanSafety::recommended:
        return QStringLiteral("Safe");
    case CleanSafety::review:
        return QStringLiteral("Review");
    case CleanSafety::blocked:
        return QStringLiteral("Blocked");
    }
    return {};
}

} // namespace

// The row must have at least one member: the safety, the tag and the accessible description all
// read the first one without a check.
CleanItemRow::CleanItemRow(
    CleanController &clean, CleanReviewRow row, const CleanRowServices &services, QWidget *parent)
    : QWidget(parent)
    , m_clean(clean)
    , m_row(std::move(row))
    , m_services(services)
    , m_check(new QVSelectionButton(this))
    , m_main(new QVRowButton(this))
    , m_subtitle(new QVElidedLabel)
{
    setObjectName("qv-clean-row");
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(46, 6, 16, 6);
    line->setSpacing(12);
    // Passes all members at once, so the check box acts on the whole group.
    connect(m_check, &QAbstractButton::clicked, this, [this] { m_clean.toggleItems(m_row.members); });
    line->addWidget(m_check, 0, Qt::AlignVCenter);

    const QString title = QString::fromStdString(m_row.title);
    m_main->setObjectName(QStringLiteral("qv-clean-item-") + QString::fromStdString(m_row.id));
    m_main->setAccessibleName(title);
    // The labels let the pointer through to the row, so the row holds the whole name.
    m_main->setToolTip(nameToolTip(shownText(m_row.title)));
    auto *lines = new QVBoxLayout(m_main);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(5);
    // A folder's own name can be 255 bytes long: cut in the middle, it keeps the row in view.
    auto *titleLabel = new QVElidedLabel(m_main);
    titleLabel->setObjectName("qv-clean-row-title");
    titleLabel->setText(title);
    titleLabel->setFont(QVStyle::systemFont(12));
    titleLabel->setColour(QVStyle::text());
    titleLabel->setElideMode(Qt::ElideMiddle);
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    heading->addWidget(titleLabel);
    // Worked out once, here. The refresh method leaves this label alone, so a changed tag shows
    // when the row is built again.
    if (const QString text = tag(); !text.isEmpty()) {
        QLabel *tagLabel = plainLabel(text, QVStyle::systemFont(11), QVStyle::secondaryText(), m_main);
        tagLabel->setObjectName("qv-clean-row-tag");
        tagLabel->setContentsMargins(7, 2, 7, 2);
        tagLabel->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 20); border-radius: 8px;"));
        heading->addWidget(tagLabel);
    }
    heading->addStretch(1);
    lines->addLayout(heading);
    // Created without a parent in the initialiser list and adopted here, so that m_main owns it
    // and it moves and hides with the button.
    m_subtitle->setParent(m_main);
    m_subtitle->setObjectName("qv-clean-row-subtitle");
    m_subtitle->setFont(QVStyle::systemFont(12));
    m_subtitle->setColour(QVStyle::navText());
    m_subtitle->setElideMode(Qt::ElideMiddle);
    m_subtitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The text arrives only with refresh, so the height comes from the font and the row doesn't
    // change its height then.
    m_subtitle->setFixedHeight(m_subtitle->fontMetrics().height());
    lines->addWidget(m_subtitle);
    m_main->addLabelWidget(titleLabel);
    m_main->addLabelWidget(m_subtitle);
    // Picks up the QLabel children that exist by now, such as the tag label, so labels added to
    // m_main further down would be missed.
    for (QLabel *label : m_main->findChildren<QLabel *>())
        m_main->addLabelWidget(label);
    // Does the same as the check box, which makes the whole text area a larger target for the
    // click.
    connect(m_main, &QAbstractButton::clicked, this, [this] { m_clean.toggleItems(m_row.members); });
    line->addWidget(m_main, 1);

    // A negative total is shown as zero: -1 becomes 0 before it is formatted.
    QLabel *size = plainLabel(m_services.formatBytes(std::max<std::int64_t>(m_row.displayBytes(), 0)),
        QVStyle::systemFont(12), QVStyle::secondaryText(), this);
    size->setObjectName("qv-clean-row-size");
    line->addWidget(size, 0, Qt::AlignVCenter);

    // The first member speaks for the group: its safety and reasons give the shield its icon,
    // colour and tooltip, even if other members differ.
    const CleanItem &first = m_row.members.front();
    QColor shieldColour = QVStyle::navText();
    if (first.safety == CleanSafety::recommended) {
        shieldColour = QVStyle::success();
        shieldColour.setAlphaF(0.85f);
    }
    auto *shield = new QVIcon(
        first.safety == CleanSafety::recommended ? QStringLiteral("shield-check") : QStringLiteral("shield-half"), 16,
        this);
    shield->setObjectName("qv-clean-row-safety");
    // With this attribute on, the pointer would pass through the icon and its tooltip would not
    // appear.
    shield->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setTextColour(shield, shieldColour);
    // The safety word is the first line of the tooltip and each reason follows on a line of its
    // own.
    QStringList tip {safetyWord(first.safety)};
    for (const std::string &reason : first.reasons)
        tip << QString::fromStdString(reason);
    shield->setToolTip(plainToolTip(tip.join(QLatin1Char('\n'))));
    shield->setAccessibleName(safetyWord(first.safety));
    line->addWidget(shield, 0, Qt::AlignVCenter);

    auto *revealButton = new QVIconButton(QStringLiteral("folder"), 16, this);
    revealButton->setObjectName("qv-clean-row-reveal");
    revealButton->setFixedSize(20, 20);
    setTextColour(revealButton, QVStyle::navText());
    revealButton->setAccessibleName(tr("Reveal %1 in the file manager").arg(title));
    connect(revealButton, &QAbstractButton::clicked, this, &CleanItemRow::reveal);
    line->addWidget(revealButton, 0, Qt::AlignVCenter);
    // Comes last because it writes to the check box, the subtitle and the main button, which must
    // be set up by then.
    refresh();
}

// True only if every member is excluded; with 2 of 3 excluded the group still counts as cleanable
// here, and the menu offers to exclude it.
bool CleanItemRow::allExcluded() const
{
    return std::ranges::all_of(
        m_row.members, [this](const CleanItem &item) { return m_clean.excludedItemIDs().contains(item.id); });
}

QString CleanItemRow::tag() const
{
    // The order of the tests sets the priority: an item that is excluded while its owner runs
    // reads "In use", not "Never clean". One running owner is enough.
    const auto &owners = m_row.members.front().ownerBundleIDs;
    const auto &running = m_clean.runningOwnerIDs();
    if (std::ranges::any_of(owners, [&running](const std::string &owner) { return running.contains(owner); }))
        return QStringLiteral("In use");
    if (allExcluded())
        return QStringLiteral("Never clean");
    // Asked last, so this general word appears only when neither of the two more specific reasons
    // applies.
    if (CleanSelectionCounts::of(m_row.members, m_clean.selectedIDs(), m_clean.selectableIDs()).isLocked())
        return QStringLiteral("Unavailable");
    return {};
}

QString CleanItemRow::subtitle() const
{
    const auto counts = CleanSelectionCounts::of(m_row.members, m_clean.selectedIDs(), m_clean.selectableIDs());
    // A single item shows its path, relative to the result's home when there is a result. A group
    // shows counts instead: 3 members with 2 selected end in "2/3 selected".
    if (m_row.members.size() < 2) {
        const auto &result = m_clean.result();
        return FileTexts::path(m_row.url, result ? std::optional(result->home) : std::nullopt);
    }
    const auto count = static_cast<std::int64_t>(m_row.members.size());
    return QString::fromStdString(plural(count, "item"))
        + QStringLiteral(" \u00b7 %1/%2 selected").arg(counts.selected).arg(count);
}

void CleanItemRow::refresh()
{
    // Counted afresh on each call, since the controller owns the selection and the row stores none
    // of it.
    const auto counts = CleanSelectionCounts::of(m_row.members, m_clean.selectedIDs(), m_clean.selectableIDs());
    const QString title = QString::fromStdString(m_row.title);
    // The last argument names what a click would do, so it reads "Deselect" once everything that
    // counts as selected is selected, and "Select" otherwise, also for a partly selected group.
    m_check->setState(counts.isSelected(), counts.isMixed(), counts.isLocked(),
        (counts.allSelected() ? QStringLiteral("Deselect ") : QStringLiteral("Select ")) + title);
    m_subtitle->setText(subtitle());
    const auto &result = m_clean.result();
    // Worked out apart from subtitle(), which gives counts instead of a path for groups; the
    // accessible description carries the path in both cases.
    const QString place = FileTexts::path(m_row.url, result ? std::optional(result->home) : std::nullopt);
    m_main->setAccessibleDescription(m_services.formatBytes(std::max<std::int64_t>(m_row.displayBytes(), 0))
        + QStringLiteral(", ") + safetyWord(m_row.members.front().safety) + QStringLiteral(", ")
        + QString::fromStdString(plural(static_cast<std::int64_t>(m_row.members.size()), "item"))
        + QStringLiteral(", %1 selected, ").arg(counts.selected) + place);
}

void CleanItemRow::reveal()
{
    m_services.reveal(m_row.url);
}

void CleanItemRow::copyPath()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Copies the stored path as it is, not the display form that FileTexts::path makes for the
    // subtitle.
    clipboard->setText(QString::fromStdString(m_row.url));
}

// The menu is a child of the row, so a caller that doesn't delete it leaves it alive until the row
// goes. Its entries reflect the selection and exclusions at the time of the call.
QMenu *CleanItemRow::makeMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName("qv-clean-row-menu");
    const auto counts = CleanSelectionCounts::of(m_row.members, m_clean.selectedIDs(), m_clean.selectableIDs());
    QAction *select = menu->addAction(counts.allSelected() ? tr("Deselect") : tr("Select"));
    // A locked row keeps the entry in view but greyed out, so the menu has the same shape for each
    // row.
    select->setEnabled(!counts.isLocked());
    connect(select, &QAction::triggered, this, [this] { m_clean.toggleItems(m_row.members); });
    // Both entries act on the row's own path, not on the ids of its members. Which one is offered
    // depends on whether all members are excluded.
    if (allExcluded()) {
        connect(menu->addAction(tr("Allow cleaning")), &QAction::triggered, this,
            [this] { m_clean.unprotectPath(m_row.url); });
    } else {
        connect(menu->addAction(tr("Never clean this")), &QAction::triggered, this,
            [this] { m_clean.protectPath(m_row.url); });
    }
    // The services hold the preview by reference, so the preview object must outlive the row.
    connect(menu->addAction(tr("Preview")), &QAction::triggered, this,
        [this] { m_services.preview.toggle({QString::fromStdString(m_row.url)}); });
    connect(menu->addAction(tr("Show in Folder")), &QAction::triggered, this, &CleanItemRow::reveal);
    connect(menu->addAction(tr("Copy path")), &QAction::triggered, this, &CleanItemRow::copyPath);
    return menu;
}

void CleanItemRow::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeMenu();
    // popup() returns at once, so the menu has to live on after this function; it deletes itself
    // on closing, which stops menus from piling up under the row.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace quarnvel
