/*
 * Lays out the settings sheet and decides what it shows: one of three sections under a segmented
 * switcher, or the Never clean list in place of both. A click on a segment or on Manage only
 * changes m_section or m_exclusions and then calls present(), which rebuilds the content from
 * those two fields. The General section is built here as well, from rows bound to the shared
 * preferences. Closing is left to the owner through the onClose callback.
 */
#include "app/AppSettingsView.h"

#include "app/AppVersion.h"
#include "app/SettingsRows.h"
#include "clean/controller/CleanController.h"
#include "foundation/Plural.h"
#include "foundation/qt/AppPreferences.h"
#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"
#include "ui/QVSwitch.h"
#include "ui/ReferenceStyle.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quarnvel {

namespace {

constexpr QSize sheetSize {680, 610};

QPushButton *button(const QString &text, const QString &identifier, QWidget *parent = nullptr)
{
    auto *pushButton = new QPushButton(text, parent);
    pushButton->setObjectName(identifier);
    pushButton->setAutoDefault(false);
    return pushButton;
}

// Shared by the row's first build and its later updates, so both word the count alike: 3 gives
// "Never clean (3)". As a free function it has no tr() of its own and borrows QObject's.
QString neverCleanTitle(std::size_t count)
{
    return QObject::tr("Never clean (%1)").arg(count);
}

// Zero gets an explanation of the list instead of a count.
QString neverCleanHelp(std::size_t count)
{
    if (count == 0)
        return QObject::tr("Items you never want cleaned.");
    return QString::fromStdString(plural(static_cast<std::int64_t>(count), "item"))
        + QObject::tr(" kept out of Clean.");
}

// A column of section cards, spaced and padded as the sheet's scroll view holds them.
QWidget *cards(std::initializer_list<QWidget *> sections)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(16);
    for (QWidget *section : sections)
        column->addWidget(section);
    column->addStretch(1);
    return page;
}

} // namespace

// m_loginStatus is read from m_inputs, so m_inputs has to be declared before it in the class:
// members are initialized in declaration order, whatever order this list has.
AppSettingsView::AppSettingsView(Inputs inputs, QWidget *parent)
    : QDialog(parent)
    , m_inputs(std::move(inputs))
    , m_loginStatus(m_inputs.loginItem.status())
    , m_title(sheetHeading(tr("Settings"), this))
    , m_switcher(new QWidget(this))
    , m_sections(new QButtonGroup(this))
    , m_scroll(new QScrollArea(this))
    , m_body(new QStackedWidget(this))
{
    setObjectName("qv-settings");
    QVBoxLayout *column = sheetColumn(this, sheetSize.width(), 24, 16);
    setFixedSize(sheetSize);
    fillWithBackgroundBase(this);

    auto *header = new QHBoxLayout;
    header->addWidget(m_title);
    header->addStretch(1);
    QPushButton *close = button(tr("Close"), "qv-settings-close", this);
    connect(close, &QPushButton::clicked, this, [this] { m_inputs.onClose(); });
    header->addWidget(close);
    column->addLayout(header);

    // The segmented switcher: capsules in a capsule, as the pages draw theirs.
    auto *segments = new QHBoxLayout(m_switcher);
    // These margins fit the radii in the style sheet below: a segment is 30 high with radius 15,
    // half its height, and 3 above and below make 36, half of which is the outer radius of 18.
    segments->setContentsMargins(3, 3, 3, 3);
    segments->setSpacing(2);
    m_switcher->setObjectName("qv-settings-sections");
    m_switcher->setAccessibleName(tr("Settings section"));
    m_switcher->setAttribute(Qt::WA_StyledBackground);
    // The colours are written with their alpha part, so translucent ones stay translucent in the
    // style sheet.
    m_switcher->setStyleSheet(
        QStringLiteral("#qv-settings-sections { background: %1; border: 1px solid rgba(255,255,255,15);"
                       " border-radius: 18px; }"
                       "QPushButton { border: none; border-radius: 15px; padding: 0 14px; min-height: 30px;"
                       " max-height: 30px; background: transparent; color: %2; }"
                       "QPushButton:hover { color: %3; }"
                       "QPushButton:checked { background: %4; color: %3; }")
            .arg(QVStyle::navFill().name(QColor::HexArgb), QVStyle::navText().name(QColor::HexArgb),
                QVStyle::text().name(QColor::HexArgb), QVStyle::navSelected().name(QColor::HexArgb)));
    // The order matters: a name's index becomes its button id, the value of m_section and the
    // choice of page in present().
    const QString names[] = {tr("General"), tr("Tools"), tr("System tray")};
    for (int index = 0; index < 3; ++index) {
        QPushButton *segment = button(names[index], "qv-settings-section", m_switcher);
        segment->setCheckable(true);
        segment->setCursor(Qt::PointingHandCursor);
        m_sections->addButton(segment, index);
        segments->addWidget(segment, 1);
    }
    m_sections->button(0)->setChecked(true);
    connect(m_sections, &QButtonGroup::idClicked, this, &AppSettingsView::showSection);

    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Always shown, so the cards don't change width between a section that scrolls and one that
    // fits.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);

    // The switcher and the scroll area share page 0 of the stack. Showing the exclusion pane
    // therefore hides both, and present() can return to them by index.
    auto *sections = new QWidget(m_body);
    auto *sectionColumn = new QVBoxLayout(sections);
    sectionColumn->setContentsMargins(0, 0, 0, 0);
    sectionColumn->setSpacing(16);
    sectionColumn->addWidget(m_switcher);
    sectionColumn->addWidget(m_scroll, 1);
    m_body->addWidget(sections);
    column->addWidget(m_body, 1);
    // Comes last because it uses the title, the button group, the scroll area and the stack's
    // first page.
    present();
}

// Escape and the window's close request reach a QDialog here. The base version isn't called, so
// the sheet doesn't hide itself; the owner's callback decides, just as for the Close button.
void AppSettingsView::reject()
{
    m_inputs.onClose();
}

void AppSettingsView::showSection(int section)
{
    m_section = section;
    present();
}

// Manage passes true and the list's own callback passes false. m_section is left alone, so going
// back returns to the section that was open.
void AppSettingsView::showExclusions(bool shown)
{
    m_exclusions = shown;
    present();
}

// Brings the title and content in line with m_exclusions and m_section. The exclusion branch
// returns early and leaves the section page alive beneath, which matters because the Manage button
// whose click led here belongs to that page.
void AppSettingsView::present()
{
    m_title->setText(m_exclusions ? tr("Never clean") : tr("Settings"));
    if (m_exclusionPane) {
        m_body->removeWidget(m_exclusionPane);
        // Deferred, since the call can come from the pane's own callback and deleting it at once
        // would destroy an object still running code.
        m_exclusionPane->deleteLater();
    }
    if (m_exclusions) {
        m_exclusionPane = exclusionList();
        m_body->addWidget(m_exclusionPane);
        m_body->setCurrentWidget(m_exclusionPane);
        return;
    }
    // Each showing builds the section afresh, as the sheet does on every switch.
    m_sections->button(m_section)->setChecked(true);
    m_scroll->setAccessibleName(m_sections->button(m_section)->text());
    // Sections 0 and 1 are General and Tools; any other value gives the system tray page.
    QWidget *page = m_section == 0 ? general() : (m_section == 1 ? tools() : menuBar());
    page->setAutoFillBackground(false);
    // takeWidget() hands ownership to the caller, so the old page must be deleted here. Doing so
    // at once also means a lookup by name, such as setLogin's, can't find a control from the old
    // page.
    delete m_scroll->takeWidget();
    m_scroll->setWidget(page);
    m_body->setCurrentIndex(0);
}

// Returns a new page on each call. In both pickers the titles match the values by position, so
// reordering one list without the other would store a choice different from the one shown.
QWidget *AppSettingsView::general()
{
    AppPreferences &preferences = m_inputs.preferences;
    // Linux grants no Full Disk Access, so the Permissions card has nothing to show.
    auto *language = new SettingsRow(tr("Language & formats"),
        tr("The app is in English. \u201cMatch the system\u201d uses your date and number formats."),
        preferencePicker(tr("Language"), allAppLanguages, {tr("Match the system"), tr("English")}, preferences,
            &AppPreferences::language, &AppPreferences::setLanguage, &AppPreferences::languageChanged));
    // Built ahead of the card only to keep the list below readable; its place there sets where the
    // row appears.
    auto *mode = new SettingsRow(tr("When cleaning"),
        tr("Applies to Clean. Uninstalling moves an app's own files to the Trash; Debian packages and Flatpaks are "
           "removed by their package manager and can't be put back from the Trash."),
        preferencePicker(tr("When cleaning"),
            std::array {CacheRemovalMode::permanent, CacheRemovalMode::trash},
            {tr("Delete permanently"), tr("Move to Trash")}, preferences, &AppPreferences::cacheRemovalMode,
            &AppPreferences::setCacheRemovalMode, &AppPreferences::cacheRemovalModeChanged));
    QPushButton *about = button(tr("About"), "qv-settings-about");
    connect(about, &QPushButton::clicked, this, [this] { m_inputs.onAbout(); });
    return cards({
        settingsSection(tr("App"), {language}),
        settingsSection(tr("Cleaning"),
            {new SettingsRow(tr("Show AI Tidy-Up in the Tools menu"),
                 tr("Adds AI Tidy-Up to the Tools menu at the top right."),
                 preferenceSwitch(tr("Show AI Tidy-Up in the Tools menu"), preferences, &AppPreferences::showAI,
                     &AppPreferences::setShowAI, &AppPreferences::showAIChanged)),
                mode,
                new SettingsRow(tr("Include app data when uninstalling"),
                    tr("Selects an app's related files when you uninstall it. You can still review them."),
                    preferenceSwitch(tr("Include app data when uninstalling"), preferences,
                        &AppPreferences::removeAppDataToo, &AppPreferences::setRemoveAppDataToo,
                        &AppPreferences::removeAppDataTooChanged)),
                new SettingsRow(tr("Stay on the app list"), tr("Stay on the app list and show the result there."),
                    preferenceSwitch(tr("Stay on the app list"), preferences, &AppPreferences::stayOnAppList,
                        &AppPreferences::setStayOnAppList, &AppPreferences::stayOnAppListChanged)),
                neverCleanRow()}),
        settingsSection(
            tr("About"), {new SettingsRow(tr("Quarnvel"), tr("Version ") + AppVersion::shortVersion(), about)}),
    });
}

// The count is read now and again on each change of the excluded paths. The row is the context of
// that connection, so deleting the page ends it and the captured row pointer isn't used
// afterwards.
QWidget *AppSettingsView::neverCleanRow()
{
    QPushButton *manage = button(tr("Manage"), "qv-settings-never-clean-manage");
    connect(manage, &QPushButton::clicked, this, [this] { showExclusions(true); });
    const std::size_t count = m_inputs.clean.excludedPaths().size();
    auto *row = new SettingsRow(neverCleanTitle(count), neverCleanHelp(count), manage);
    row->setObjectName("qv-settings-never-clean");
    connect(&m_inputs.clean, &CleanController::excludedPathsChanged, row, [this, row] {
        const std::size_t now = m_inputs.clean.excludedPaths().size();
        row->titleLabel()->setText(neverCleanTitle(now));
        row->helpLabel()->setText(neverCleanHelp(now));
    });
    return row;
}

} // namespace quarnvel
