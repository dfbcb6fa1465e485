/*
 * Builds the page's header and its stack of three panes, and keeps both in step with the
 * controller. Clicks and typing go to the controller or to the section's own one, and the
 * controller's changed signal runs showState(), which reads the state back into the widgets. The
 * m_shown values remember what was last drawn, so that styles, icons and tooltips are redone only
 * on a difference. The header and panes have to exist before the first showSection() and
 * showState(), which use their widgets unchecked.
 */
#include "apps/ui/AppsPane.h"

#include "apps/controller/AppsController.h"
#include "apps/ui/AppsFilterPopover.h"
#include "apps/ui/AppsStartupPane.h"
#include "apps/ui/AppsStartupTexts.h"
#include "apps/ui/AppsUninstallPane.h"
#include "apps/ui/AppsUpdateTexts.h"
#include "apps/ui/AppsUpdatesPane.h"
#include "foundation/DateTexts.h"
#include "ui/QVFonts.h"
#include "ui/QVIconButton.h"
#include "ui/QVImages.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quarnvel {

namespace {

// One sort button of the header: title goes through tr() when the button is made, name becomes its
// object name.
struct SortButton {
    const char *title;
    AppsSort key;
    const char *name;
};
// The header shows the buttons in this order.
const SortButton sortButtons[] = {
    {"Name", AppsSort::name, "qv-software-sort-name"},
    {"App size", AppsSort::size, "qv-software-sort-size"},
    {"Last used", AppsSort::lastUsed, "qv-software-sort-lastused"},
    {"Installed", AppsSort::installedAt, "qv-software-sort-installed"},
};

// Draws at twice the size for sharp icons on dense screens: size 12 gives a 24 by 24 pixmap with
// ratio 2, on which the painter still works in 12 by 12 units. The fill is needed because a new
// pixmap's content is undefined.
QIcon tinted(const QString &name, int size, const QColor &colour)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QVImages::shared().icon(name, QStringLiteral("tabler-")).paint(painter, QRectF(0, 0, size, size), colour);
    return QIcon(pixmap);
}

// HexArgb keeps the alpha. A plain name() would drop it and turn Qt::transparent, the fill of
// unselected segments, into opaque black. The radius of 15 is half the minimum height of 30, which
// rounds the ends fully.
QString capsule(const QColor &fill, const QColor &text)
{
    return QStringLiteral(
        "QPushButton { border: none; border-radius: 15px; padding: 0 14px; min-height: 30px; background: %1; "
        "color: %2; }")
        .arg(fill.name(QColor::HexArgb), text.name(QColor::HexArgb));
}

} // namespace

// The services are moved into m_services, so the body must use the member and not the emptied
// parameter. m_shownSection starts as the current section, so the first showState() sees no switch
// and the constructor does that work itself.
AppsPane::AppsPane(AppsController &apps, AppsPageServices services, QWidget *parent)
    : QWidget(parent)
    , m_apps(apps)
    , m_services(std::move(services))
    , m_shownSection(apps.section())
{
    setObjectName("qv-page-software");
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 22, 0, 0);
    stack->setSpacing(0);
    QLabel *title = plainLabel(tr("Apps"), QVFonts::display(28, QFont::Medium), QVStyle::text(), this);
    title->setObjectName("qv-software-title");
    title->setAccessibleDescription(QStringLiteral("heading"));
    title->setContentsMargins(24, 0, 24, 18);
    stack->addWidget(title);
    stack->addWidget(makeHeader());

    // The order of adding sets the page numbers that showSection() relies on: Uninstall 0, Updates
    // 1, Startup 2.
    m_panes = new QStackedWidget(this);
    m_uninstall = new AppsUninstallPane(m_apps, m_services, m_panes);
    m_panes->addWidget(m_uninstall);
    // The panes get the page's list only while it is fresh, not the saved one.
    const auto freshInventory = [this]() -> std::optional<AppsInventoryResult> {
        return m_apps.showingSavedList() ? std::nullopt : m_apps.inventory();
    };
    m_updates = new AppsUpdatesPane(m_apps.updates(), m_services, freshInventory, m_panes);
    m_panes->addWidget(m_updates);
    m_startup = new AppsStartupPane(m_apps.startup(), m_services, freshInventory, m_panes);
    m_panes->addWidget(m_startup);
    // The stretch gives the panes all the height that the title and header leave.
    stack->addWidget(m_panes, 1);

    // Connected after the panes are made, since showState() calls into them.
    connect(&m_apps, &AppsController::changed, this, &AppsPane::showState);
    m_search->setVisible(!sectionQuery().empty());
    // Needed here because showState() calls showSection() only when the section differs from
    // m_shownSection.
    showSection();
    showState();
}

// Creates the header's widgets and fills m_segments and m_sorts, which the show methods later walk
// through. Colours of segments and sort buttons, and the visibility of the sort and filter
// buttons, are left to showSection() and showSort().
QWidget *AppsPane::makeHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(24, 0, 24, 16);
    row->setSpacing(16);

    auto *switcher = new QWidget(header);
    switcher->setObjectName("qv-software-sections");
    // The selector by object name keeps the border and fill off the segments inside. The radius of
    // 18 is half of 36: a segment's 30 plus the margin of 3 above and below.
    switcher->setStyleSheet(QStringLiteral("#qv-software-sections { background: %1; border-radius: 18px; "
                                           "border: 1px solid rgba(255,255,255,15); }")
                                .arg(QVStyle::navFill().name(QColor::HexArgb)));
    auto *segments = new QHBoxLayout(switcher);
    segments->setContentsMargins(3, 3, 3, 3);
    segments->setSpacing(2);
    for (AppsSection section : allAppsSections) {
        // The section's name serves as the label and, in lower case, as the end of the object
        // name, so a change to toString() alters both.
        const QString title
            = QString::fromUtf8(toString(section).data(), static_cast<qsizetype>(toString(section).size()));
        auto *segment = new QPushButton(title, switcher);
        segment->setObjectName(QStringLiteral("qv-software-segment-") + title.toLower());
        segment->setFixedHeight(30);
        segment->setFont(QVStyle::systemFont(12));
        segment->setCursor(Qt::PointingHandCursor);
        // The click only tells the controller. The segment is restyled when showState() finds that
        // section() has changed.
        connect(segment, &QPushButton::clicked, this, [this, section] { m_apps.setSection(section); });
        segments->addWidget(segment);
        m_segments[section] = segment;
    }
    row->addWidget(switcher);

    m_refresh = new QVIconButton(QStringLiteral("refresh"), 18, header);
    m_refresh->setObjectName("qv-software-refresh");
    m_refresh->setFixedSize(28, 28);
    m_refresh->setAccessibleName(tr("Scan again"));
    m_refresh->setToolTip(tr("Scan again"));
    connect(m_refresh, &QAbstractButton::clicked, this, &AppsPane::refreshSection);
    row->addWidget(m_refresh);
    // Pushes sorting, filter and search to the right edge.
    row->addStretch(1);

    for (const SortButton &sort : sortButtons) {
        auto *button = new QPushButton(tr(sort.title), header);
        button->setObjectName(sort.name);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(QVStyle::systemFont(12));
        button->setLayoutDirection(Qt::RightToLeft); // the arrow follows the title
        button->setIconSize(QSize(12, 12));
        button->setAccessibleName(tr("Sort by ") + tr(sort.title));
        // The section is looked up at the time of the click, so the same buttons serve both
        // Uninstall and Updates. The key is captured by value because sort is only the loop's
        // reference.
        connect(button, &QPushButton::clicked, this, [this, key = sort.key] {
            if (m_apps.section() == AppsSection::updates)
                m_apps.updates().changeSort(key);
            else
                m_apps.changeSort(key);
        });
        row->addWidget(button);
        m_sorts[sort.key] = button;
    }

    m_filter = new QPushButton(tr("Filter"), header);
    m_filter->setObjectName("qv-software-filter");
    m_filter->setFlat(true);
    m_filter->setCursor(Qt::PointingHandCursor);
    m_filter->setFont(QVStyle::systemFont(12));
    m_filter->setIcon(tinted(QStringLiteral("filter"), 15, QVStyle::text()));
    m_filter->setIconSize(QSize(15, 15));
    m_filter->setAccessibleName(tr("Filter"));
    m_filter->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }").arg(QVStyle::text().name()));
    connect(m_filter, &QPushButton::clicked, this, &AppsPane::toggleFilter);
    row->addWidget(m_filter);

    m_search = new QLineEdit(header);
    m_search->setObjectName("qv-software-search-field");
    m_search->setPlaceholderText(tr("Search apps"));
    m_search->setAccessibleName(tr("Search apps"));
    m_search->setFixedSize(150, 30);
    m_search->setFont(QVStyle::systemFont(12));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid rgba(255,255,255,25); "
                                           "border-radius: 15px; padding: 0 12px; color: %2; }")
                                .arg(QVStyle::navFill().name(QColor::HexArgb), QVStyle::text().name()));
    // textEdited fires for the user's typing but not for setText(), so showState() can write the
    // query into the field without sending it back to the controller.
    connect(
        m_search, &QLineEdit::textEdited, this, [this](const QString &query) { setSectionQuery(query.toStdString()); });
    row->addWidget(m_search);

    m_searchButton = new QVIconButton(QStringLiteral("search"), 18, header);
    m_searchButton->setObjectName("qv-software-search");
    m_searchButton->setFixedSize(28, 28);
    m_searchButton->setAccessibleName(tr("Search apps"));
    // The button only opens the field and never closes it. An open field with no query is hidden
    // again at the next change of section.
    connect(m_searchButton, &QAbstractButton::clicked, this, [this] {
        m_search->setVisible(true);
        m_search->setFocus();
    });
    auto *find = new QShortcut(QKeySequence::Find, this);
    // The shortcut goes through the button, so both ways of starting a search stay the same.
    connect(find, &QShortcut::activated, m_searchButton, &QAbstractButton::click);
    row->addWidget(m_searchButton);
    return header;
}

// Brings the whole page up to date with the controller. It runs on every changed signal, so each
// step has to be cheap when nothing it shows has changed.
void AppsPane::showState()
{
    // Styles are set only when they change: restyling on every keystroke was slow.
    if (m_apps.section() != m_shownSection) {
        // Stored first, so that a nested call would not handle the same switch twice.
        m_shownSection = m_apps.section();
        // Each section has its own query, so the field follows the new one: shown if that section
        // is being searched, otherwise hidden.
        m_search->setVisible(!sectionQuery().empty());
        // The popover's options belong to the section it was opened in and would act on the wrong
        // list after a switch.
        if (m_filterPopover)
            m_filterPopover->close();
        showSection();
    }
    m_refresh->setEnabled(!m_apps.isBusy());
    showRefreshTip();
    showSort();
    showFilter();
    const QString query = QString::fromStdString(sectionQuery());
    // setText() moves the cursor to the end, so writing back an equal text would disturb someone
    // typing in the middle of a word.
    if (m_search->text() != query)
        m_search->setText(query);
    // True while a scan runs and there is no fresh list yet, either because the saved one is shown
    // or because there is none. A rescan over a fresh list does not make the panes wait.
    const bool waiting = m_apps.scanning() && (m_apps.showingSavedList() || !m_apps.inventory());
    m_updates->setWaitingForApps(waiting);
    m_startup->setWaitingForApps(waiting);
}

// Uninstall's query is kept by the main controller, the other two by their sections' controllers.
// setSectionQuery() must use the same mapping, or showState() would overwrite the typed text with
// another section's query.
std::string AppsPane::sectionQuery() const
{
    switch (m_apps.section()) {
    case AppsSection::updates:
        return m_apps.updates().query();
    case AppsSection::startup:
        return m_apps.startup().query();
    case AppsSection::uninstall:
        break;
    }
    return m_apps.query();
}

void AppsPane::setSectionQuery(const std::string &query)
{
    switch (m_apps.section()) {
    case AppsSection::updates:
        m_apps.updates().setQuery(query);
        return;
    case AppsSection::startup:
        m_apps.startup().setQuery(query);
        return;
    case AppsSection::uninstall:
        m_apps.setQuery(query);
        return;
    }
}

void AppsPane::refreshSection()
{
    // Updates and Startup take a fresh application inventory of their own first.
    switch (m_apps.section()) {
    case AppsSection::updates:
        m_apps.updates().refresh(std::nullopt);
        return;
    case AppsSection::startup:
        m_apps.startup().refresh(std::nullopt);
        return;
    case AppsSection::uninstall:
        m_apps.refresh(false);
        return;
    }
}

// Only Updates with a finished check names a time; otherwise the plain text returns. The
// accessible name stays the same throughout.
void AppsPane::showRefreshTip()
{
    const auto &result = m_apps.updates().result();
    QString tip = tr("Scan again");
    if (m_apps.section() == AppsSection::updates && result) {
        // The time is formatted again only when checkedAt differs from the cached one, so repeated
        // calls for the same check reuse the text.
        if (!m_checkedTime || m_checkedTime->first != result->checkedAt)
            m_checkedTime.emplace(
                result->checkedAt, QString::fromStdString(DateTexts::current().shortTime(result->checkedAt)));
        tip = tr("Checked %1. Scan again").arg(m_checkedTime->second);
    }
    // m_shownTip starts unset, so the first call always gets past this test.
    if (m_shownTip == tip)
        return;
    m_shownTip = tip;
    m_refresh->setToolTip(tip);
}

// The button's title stays "Filter", so the current choice is given as its accessible description.
// In the ignored view that takes the place of the filter's title. Uninstall hides the button, so
// its description is left as it was.
void AppsPane::showFilter()
{
    if (m_apps.section() == AppsSection::startup) {
        m_filter->setAccessibleDescription(
            QString::fromStdString(AppsStartupTexts::filterTitle(m_apps.startup().filter())));
    } else if (m_apps.section() == AppsSection::updates) {
        const AppsUpdatesController &updates = m_apps.updates();
        m_filter->setAccessibleDescription(updates.showingIgnored()
                ? tr("Ignored")
                : QString::fromStdString(AppsUpdateTexts::filterTitle(updates.filter())));
    }
}

// Opens the section's filter choices, or closes them if the popover is still there. The options'
// actions hold the section's controller by reference and the filter by value, so they act on the
// live controller with the filter of their own entry.
void AppsPane::toggleFilter()
{
    if (m_filterPopover) {
        m_filterPopover->close();
        return;
    }
    std::vector<AppsFilterPopover::Option> options;
    if (m_apps.section() == AppsSection::startup) {
        AppsStartupController &startup = m_apps.startup();
        for (AppsStartupFilter filter : allAppsStartupFilters)
            options.push_back({QString::fromStdString(AppsStartupTexts::filterTitle(filter)),
                QStringLiteral("qv-software-filter-") + QString::fromUtf8(toString(filter).data()),
                filter == startup.filter(), [&startup, filter] { startup.setFilter(filter); }});
    } else if (m_apps.section() == AppsSection::updates) {
        AppsUpdatesController &updates = m_apps.updates();
        for (AppsUpdateFilter filter : allAppsUpdateFilters())
            options.push_back({QString::fromStdString(AppsUpdateTexts::filterTitle(filter)),
                QStringLiteral("qv-software-filter-") + QString::fromUtf8(toString(filter).data()),
                !updates.showingIgnored() && filter == updates.filter(), [&updates, filter] {
                    // Choosing a filter also leaves the ignored view. While that view is shown no
                    // filter is marked as current, so even the one set before can be picked to get
                    // back.
                    updates.setFilter(filter);
                    updates.setShowingIgnored(false);
                }});
        // The entry stays while the ignored view is open even if its list has become empty, as it
        // is the way back by name. With three ignored updates and the view closed it reads
        // "Ignored updates (3)".
        if (!updates.ignored().empty() || updates.showingIgnored())
            options.push_back({updates.showingIgnored() ? tr("Show active updates")
                                                        : tr("Ignored updates (%1)").arg(updates.ignored().size()),
                QStringLiteral("qv-software-filter-ignored"), updates.showingIgnored(),
                [&updates] { updates.setShowingIgnored(!updates.showingIgnored()); }, true});
    }
    m_filterPopover = new AppsFilterPopover(std::move(options), this);
    m_filterPopover->popup(*m_filter);
}

// Marks the button of the current order with an arrow and the brighter colour, and clears the
// others. Sorted by size, descending, "App size" gets the down arrow and the other three lose
// their icon.
void AppsPane::showSort()
{
    // Updates keeps an order of its own.
    const bool updates = m_apps.section() == AppsSection::updates;
    const AppsSort sort = updates ? m_apps.updates().sort() : m_apps.sort();
    const bool ascending = updates ? m_apps.updates().ascending() : m_apps.ascending();
    // A difference in section, key or direction restyles all the buttons. m_shownOrder is unset at
    // first, so the first call always draws.
    const std::tuple order {m_apps.section(), sort, ascending};
    if (m_shownOrder == order)
        return;
    m_shownOrder = order;
    for (const auto &[key, button] : m_sorts) {
        const bool current = key == sort;
        button->setIcon(current
                ? tinted(ascending ? QStringLiteral("arrow-up") : QStringLiteral("arrow-down"), 12, QVStyle::text())
                : QIcon());
        // The arrow is only a picture, so its direction is also put into words for accessibility.
        button->setAccessibleDescription(
            current ? (ascending ? QStringLiteral("arrow-up") : QStringLiteral("arrow-down")) : QString());
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                                  .arg((current ? QVStyle::text() : QVStyle::navText()).name()));
    }
}

// Applies what depends on the section alone: the marked segment, the pane, which header buttons
// are visible and the wording of the search. It compares nothing itself, so callers decide when
// the restyling is worth it.
void AppsPane::showSection()
{
    const AppsSection section = m_apps.section();
    for (const auto &[key, segment] : m_segments) {
        const bool current = key == section;
        segment->setStyleSheet(capsule(current ? QVStyle::navSelected() : QColor(Qt::transparent),
            current ? QVStyle::text() : QVStyle::navText()));
        segment->setAccessibleDescription(current ? QStringLiteral("selected") : QString());
    }
    const bool uninstall = section == AppsSection::uninstall;
    const bool startup = section == AppsSection::startup;
    // These numbers must match the order in which the constructor adds the panes.
    m_panes->setCurrentIndex(uninstall ? 0 : startup ? 2 : 1);
    // Startup has no sorting and Uninstall no filter, so Updates is the one section that shows
    // both.
    for (const auto &[key, button] : m_sorts)
        button->setVisible(!startup);
    m_filter->setVisible(!uninstall);
    const QString title = startup ? tr("Find a startup item") : uninstall ? tr("Search apps") : tr("Find an update");
    // The placeholder, the field's name and the button's name change together, so that all three
    // describe the same search.
    m_search->setPlaceholderText(title);
    m_search->setAccessibleName(title);
    m_searchButton->setAccessibleName(title);
}

} // namespace quarnvel
