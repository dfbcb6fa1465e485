/*
 * Drives the Updates section of the Software page by clicks, keys, menus and sheets, and compares
 * what rows, header and sheets show with the state of the controller. Most tests build an
 * UpdatesPage, queue scan results on its fake, show the page, which starts the first check, and
 * let it settle before looking. Answers and holds therefore have to be set before the page is
 * shown. One test puts the pane alone over a controller, and the last runs the real check and
 * installation against a loopback server and a scripted brew.
 */
#include "apps/ui/AppsUpdatesPane.h"

#include "../controller/AppsUpdatesFake.h"
#include "SoftwarePage.h"
#include "apps/controller/AppsController.h"
#include "apps/controller/AppsUpdateOpener.h"
#include "apps/inventory/AppsFixture.h"
#include "apps/ui/AppsPane.h"
#include "apps/ui/AppsUpdateTexts.h"
#include "apps/ui/AppsUpdatesListDelegate.h"
#include "apps/ui/AppsUpdatesListModel.h"
#include "apps/updates/check/AppsUpdateCheckFixture.h"
#include "apps/updates/install/AppsUpdateLiveFixture.h"
#include "foundation/DateTexts.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/PropertyListStore.h"
#include "support/qt/KeyboardDrive.h"
#include "support/qt/ViewQueries.h"
#include "ui/QVIconCache.h"
#include "ui/QuickLookPreview.h"
#include "ui/ToolDetailsSheet.h"
#include "ui/ToolReviewSheet.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel {
namespace {

using test::updateEntry;
using Target = AppsUpdatesListDelegate::Target;

// The entry must already have a source, since its kind is written through the optional without a
// test. The entry is taken by value, so the caller's own stays as it was.
AppsUpdateEntry withSource(AppsUpdateEntry entry, AppsUpdateChannel channel, AppsUpdateSourceKind kind)
{
    entry.channel = channel;
    entry.source->kind = kind;
    return entry;
}

// One entry of each group and hand-off, and one outdated formula.
AppsUpdateScanResult groupedResult()
{
    AppsUpdateEntry brewed = withSource(
        updateEntry("Brewed", "com.example.brewed"), AppsUpdateChannel::homebrew, AppsUpdateSourceKind::homebrew);
    // The part after the comma is there to be cut: the review sheet is later expected to say "1.0
    // → 3.0".
    brewed.availableVersion = "3.0,3041";
    AppsUpdateEntry store = withSource(
        updateEntry("Storey", "com.example.storey"), AppsUpdateChannel::appStore, AppsUpdateSourceKind::appStore);
    store.source->appStoreID = 42;
    AppsUpdateEntry paged = withSource(
        updateEntry("Paged", "com.example.paged"), AppsUpdateChannel::sparkle, AppsUpdateSourceKind::sparkle);
    // Paged and Plain both have a homepage and differ in its scheme. The https address earns Paged
    // a download button and a menu entry, while the http address leaves Plain with "Ignore" alone.
    paged.source->homepage = AppsUpdateURL::parse("https://example.com/paged");
    AppsUpdateEntry plain = withSource(
        updateEntry("Plain", "com.example.plain"), AppsUpdateChannel::website, AppsUpdateSourceKind::sparkle);
    plain.source->homepage = AppsUpdateURL::parse("http://example.com/plain");
    AppsUpdateEntry itself = withSource(
        updateEntry("Selfie", "com.example.selfie"), AppsUpdateChannel::electron, AppsUpdateSourceKind::electron);
    itself.source->appURL = itself.application.url;
    AppsUpdateEntry current = updateEntry("Current", "com.example.current", 2048, AppsUpdateCheckStatus::upToDate);
    current.installedVersion.reset();
    // With an unknown status and no source, this entry has no row under the filter for all
    // updates. It appears under "Other apps" when the unknown filter is chosen.
    AppsUpdateEntry lost = updateEntry("Lost", std::nullopt, 0, AppsUpdateCheckStatus::unknown);
    lost.source.reset();
    AppsUpdateScanResult result = test::scanResult({brewed, store, paged, plain, itself, current, lost});
    result.brewFormulaUpdates.push_back({"wget", "1.21", "1.24", "/opt/homebrew/bin/brew"});
    result.issues.push_back({"/Applications/Broken.app", "Permission denied"});
    // A fixed moment, 4 March 2026 at 12:00 UTC, and not the current time: the header test calls
    // this function a second time to work out the expected tooltip, and both calls have to agree.
    result.checkedAt = Date {std::chrono::sys_days {std::chrono::March / 4 / 2026} + std::chrono::hours(12)};
    return result;
}

// The hand-off opener: one that takes every address, or the desktop's check in front of a recorder.
enum class Opener { everything, desktop };

// The Software page on its Updates section over a controller wired as the application wires
// it, its update work answered by the fake.
struct UpdatesPage : test::SoftwarePage<test::AppsFixture> {
    test::AppsUpdatesFake fake;
    std::vector<std::string> handedOff; // the addresses the hand-off opener opened

    explicit UpdatesPage(Opener opener = Opener::everything)
    {
        // The preferences are stored in a property list under the fixture's root, so what a test
        // ignores or sorts is written there and each page begins with its own store.
        AppsControllerDependencies dependencies = AppsControllerDependencies::forConfiguration(fixture.configuration(),
            HomeLayout::forHome(fixture.home(), ::getuid()),
            std::make_shared<PropertyListStore>(fixture.root() + "/preferences.plist"));
        dependencies.updateDependencies = fake.dependencies();
        // The lambda keeps a pointer to this page, so the page has to stay at the address where it
        // was built for as long as the controller may open something.
        const AppsUpdateOpen::Check record = [this](const AppsUpdateURL &url) {
            handedOff.push_back(url.text());
            return true;
        };
        // Both forms end in the recorder, which makes handedOff the proof that an address was
        // really opened. They differ in the question asked first: one accepts any address, the
        // other leaves the answer to desktopUpdateOpener.
        dependencies.updateEnvironment.open = opener == Opener::desktop
            ? desktopUpdateOpener(record)
            : AppsUpdateOpen([](const AppsUpdateURL &) { return true; }, record);
        open(std::move(dependencies), AppsSection::updates,
            [](const AppsPane &shown) { return shown.updatesPane()->model(); });
    }

    [[nodiscard]] AppsUpdatesController &updates() const { return controller->updates(); }
    [[nodiscard]] QListView &list() const { return *page->updatesPane()->list(); }
    [[nodiscard]] const AppsUpdatesListModel &model() const { return *page->updatesPane()->model(); }
    [[nodiscard]] const AppsUpdatesListDelegate &delegate() const { return *page->updatesPane()->delegate(); }
    // The shown rows: a heading as "# title count", an entry by its name, a package by its
    // token, the empty message as "- message".
    [[nodiscard]] std::vector<std::string> rows() const
    {
        // The count is added to headings here because the model gives it apart from the title.
        // Tests must therefore name a heading with its count, as in "# Up to date 1", and a
        // changed count makes the old name unknown.
        std::vector<std::string> shown;
        for (int i = 0; i < model().rowCount(); ++i) {
            const AppsUpdatesListModel::Row &row = model().rows()[static_cast<std::size_t>(i)];
            const std::string title = model().index(i).data().toString().toStdString();
            switch (row.kind) {
            case AppsUpdatesListModel::Kind::heading:
                shown.push_back("# " + title + " " + std::to_string(row.count));
                break;
            case AppsUpdatesListModel::Kind::message:
                shown.push_back("- " + title);
                break;
            default:
                shown.push_back(title);
            }
        }
        return shown;
    }
    // Gives the first row with this text, or the number of rows when there is none; a test uses
    // that second result to prove that a row has gone. A name that occurs twice can reach just its
    // first row.
    [[nodiscard]] int rowOf(const std::string &name) const
    {
        const auto shown = rows();
        return static_cast<int>(std::ranges::find(shown, name) - shown.begin());
    }
    // The bounds-checked at() turns an unknown name into an exception, because rowOf() then gives
    // an index one past the end. The reference points into the model's rows, so use it before
    // anything changes the list.
    [[nodiscard]] const AppsUpdatesListModel::Row &row(const std::string &name) const
    {
        return model().rows().at(static_cast<std::size_t>(rowOf(name)));
    }
    [[nodiscard]] QString title(const std::string &name, Target target) const
    {
        return delegate().targetTitle(row(name), target);
    }
    // Makes a real click in the middle of the button the delegate would paint. The row is scrolled
    // into view first, as its rectangle is in viewport coordinates and the click goes to the
    // viewport. A disabled button still has a rectangle and can be pressed, but a button that is
    // not offered fails the test here.
    void press(const std::string &name, Target target)
    {
        const QModelIndex index = model().index(rowOf(name));
        list().scrollTo(index);
        test::settleViews();
        const QRect rect = delegate().targetRect(list().visualRect(index), row(name), target);
        ASSERT_FALSE(rect.isEmpty()) << name;
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, rect.center());
        test::settleViews();
    }
    // Opens the row's context menu and returns its texts in order, with a separator as an empty
    // string. The list is empty when no menu came up. The menu stays open, so the caller closes it
    // before going on.
    [[nodiscard]] QStringList menu(const std::string &name)
    {
        const QModelIndex index = model().index(rowOf(name));
        list().scrollTo(index);
        test::settleViews();
        // The signal is sent by hand with the row's centre as its position, so the menu is asked
        // for at a row without a real right click.
        emit list().customContextMenuRequested(list().visualRect(index).center());
        test::settleViews();
        QStringList entries;
        if (auto *shown = page->findChild<QMenu *>("qv-software-updates-menu"))
            for (QAction *action : shown->actions())
                entries << action->text();
        return entries;
    }
    void closeMenu()
    {
        if (auto *shown = page->findChild<QMenu *>("qv-software-updates-menu"))
            shown->close();
        test::settleViews();
    }
    // The entry is an index into the menu's actions and separators count too. For a row with a
    // hand-off, 0 shows it in its folder, 1 is the hand-off, 2 the separator, and the row's own
    // buttons follow from 3.
    void chooseFromMenu(const std::string &name, int entry)
    {
        (void)menu(name);
        auto *shown = page->findChild<QMenu *>("qv-software-updates-menu");
        ASSERT_TRUE(shown);
        shown->actions().at(entry)->trigger();
        closeMenu();
    }
    // Finds the sheet by its object name and gives null when none is open, so the tests also use
    // it to see that cancelling took the sheet away.
    [[nodiscard]] ToolReviewSheet *review() const
    {
        return page->findChild<ToolReviewSheet *>("qv-software-updates-review");
    }
    // Collects the labels in the order of the widget tree. Tests compare neighbouring positions in
    // this list, so the order in which a sheet builds its labels matters. The review keeps an item
    // in one label with a line break, while Details splits it over two.
    [[nodiscard]] QStringList sheetLines(const QWidget &sheet) const
    {
        QStringList lines;
        for (const auto *label : sheet.findChildren<QLabel *>())
            lines << label->text();
        return lines;
    }
};

TEST(AppsUpdatesPaneTest, GroupsRowsAndActionsFollowTheController)
{
    UpdatesPage p;
    p.fake.answerScan(groupedResult());
    // The first flag holds the scan and the second the installation, which lets a test look at the
    // page in the middle of the work until release(). It has to be set before show(), since
    // showing the page starts the check.
    p.fake.hold(true, false);
    p.page->show();
    test::settleViews();

    // The first visit checks; the progress phrase shows until the result is in.
    ASSERT_TRUE(p.updates().checking());
    EXPECT_TRUE(p.only("qv-software-updates-checking"));
    test::saveScreenshot(*p.page, "updates-checking");
    p.fake.release();
    p.settle();

    // Groups in their order: the unsupported Homebrew-kind entry stays in-app, the store entry
    // goes outside; "Other apps" only under the unknown filter; the packages last.
    EXPECT_EQ(p.rows(),
        (std::vector<std::string> {"# Update in Quarnvel 1", "Brewed", "# Update outside Quarnvel 4", "Paged", "Plain",
            "Selfie", "Storey", "# Up to date 1", "Current", "# Homebrew packages 1", "wget"}));
    // The title of the primary button depends on where the update leads: the store, a download
    // page, or an update made by the application itself.
    EXPECT_EQ(p.title("Storey", Target::action), "Open in App Store");
    EXPECT_EQ(p.title("Paged", Target::action), "Download");
    EXPECT_EQ(p.title("Brewed", Target::action), "Update");
    EXPECT_EQ(p.title("Brewed", Target::ignore), "Ignore");
    // targetRect() works from any row rectangle, so a made-up row of 900 by 70 is enough to ask
    // whether a button exists. An empty answer means that the row does not have it.
    EXPECT_TRUE(p.delegate().targetRect(QRect(0, 0, 900, 70), p.row("Current"), Target::action).isEmpty())
        << "an app that is up to date offers nothing";
    EXPECT_EQ(p.model().index(p.rowOf("Storey")).data(AppsUpdatesListModel::identifierRole).toString(),
        "qv-software-update-row-/Applications/Storey.app");
    // A complete result with issues and no receipts: no footer.
    EXPECT_TRUE(test::shown<QWidget>(*p.page, "qv-software-updates-footer").empty());
    test::saveScreenshot(*p.page, "updates-list");

    // The filters choose among the applications only. The package group follows under the unknown
    // and the up-to-date filter alike, so a filter that finds few applications still leaves "wget"
    // in the list.
    p.updates().setFilter(AppsUpdateFilter::unknown);
    test::settleViews();
    EXPECT_EQ(p.rows(), (std::vector<std::string> {"# Other apps 1", "Lost", "# Homebrew packages 1", "wget"}));
    p.updates().setFilter(AppsUpdateFilter::upToDate);
    test::settleViews();
    EXPECT_EQ(p.rows(), (std::vector<std::string> {"# Up to date 1", "Current", "# Homebrew packages 1", "wget"}));
    p.updates().setFilter(AppsUpdateFilter::all);
    // A search, unlike a filter, also removes the packages, which is why the message stands alone
    // here. The query is cleared again below because the rows of the next steps would otherwise be
    // hidden.
    p.updates().setQuery("lost");
    test::settleViews();
    EXPECT_EQ(p.rows(), (std::vector<std::string> {"- No matching apps"})) << "only unknown: listed nowhere";
    p.updates().setQuery("");
    test::settleViews();

    // The context menu per hand-off; only a public HTTPS page is offered and opened.
    EXPECT_EQ(
        p.menu("Storey"), (QStringList {"Show in Folder", "Open in App Store", "", "Ignore", "Open in App Store"}));
    p.closeMenu();
    EXPECT_EQ(p.menu("Selfie"), (QStringList {"Show in Folder", "Open Selfie", "", "Ignore", "Open"}));
    p.closeMenu();
    EXPECT_EQ(p.menu("Paged"), (QStringList {"Show in Folder", "Open download page", "", "Ignore", "Download"}));
    p.closeMenu();
    EXPECT_EQ(p.menu("Plain"), (QStringList {"Show in Folder", "", "Ignore"})) << "plain HTTP is never offered";
    p.closeMenu();
    // The hand-off is chosen first and the folder second. Each of the two recorders then holds one
    // address, which shows that revealing a bundle does not pass through the opener.
    ASSERT_NO_FATAL_FAILURE(p.chooseFromMenu("Paged", 1));
    ASSERT_NO_FATAL_FAILURE(p.chooseFromMenu("Paged", 0));
    EXPECT_EQ(p.handedOff, (std::vector<std::string> {"https://example.com/paged"}));
    EXPECT_EQ(p.revealed, (std::vector<std::string> {"/Applications/Paged.app"}));
    p.updates().setFilter(AppsUpdateFilter::unknown);
    test::settleViews();
    EXPECT_EQ(p.menu("Lost"), (QStringList {"Show in Folder"}));
    p.closeMenu();
    p.updates().setFilter(AppsUpdateFilter::all);
    test::settleViews();

    // Ignoring: the row leaves the active list; the ignored view begins with its heading and
    // hides the packages.
    p.press("Storey", Target::ignore);
    // An application is ignored by its bundle identifier, while plans and receipts name it by its
    // path. The two kinds of key must not be exchanged in these expectations.
    EXPECT_EQ(p.updates().ignored(), std::set<std::string> {"com.example.storey"});
    EXPECT_EQ(p.rowOf("Storey"), static_cast<int>(p.rows().size()));
    p.updates().setShowingIgnored(true);
    test::settleViews();
    EXPECT_EQ(p.rows(), (std::vector<std::string> {"# Ignored updates 1", "# Update outside Quarnvel 1", "Storey"}));
    EXPECT_EQ(p.title("Storey", Target::ignore), "Stop ignoring");
    test::saveScreenshot(*p.page, "updates-ignored");
    p.press("Storey", Target::ignore);
    EXPECT_TRUE(p.updates().ignored().empty());
    // Taking the last entry out of the ignored view keeps the heading with a count of 0, and the
    // message differs from the one for a search that finds nothing.
    EXPECT_EQ(p.rows(), (std::vector<std::string> {"# Ignored updates 0", "- No updates to show"}));
    p.updates().setShowingIgnored(false);
    test::settleViews();

    // "Update all" sends the in-app group only, never the packages.
    p.press("# Update in Quarnvel 1", Target::updateAll);
    ASSERT_TRUE(p.updates().pendingReview());
    // Of the five outdated applications just Brewed is planned, since the other four sit in the
    // outside group. The formula list is checked too, because the package is outdated at the same
    // time.
    EXPECT_EQ(p.updates().pendingReview()->plans.size(), 1U);
    EXPECT_EQ(p.updates().pendingReview()->plans.front().entry.id, "/Applications/Brewed.app");
    EXPECT_TRUE(p.updates().pendingReview()->formulas.empty());
    ToolReviewSheet *sheet = p.review();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(test::textOf(*sheet, "qv-sheet-heading"), "Update this app?");
    EXPECT_EQ(sheet->actionButton()->text(), "Update");
    EXPECT_TRUE(p.sheetLines(*sheet).contains("Brewed · 1.0 → 3.0\n/Applications/Brewed.app"));
    test::saveScreenshot(*sheet, "updates-review");
    sheet->cancelButton()->click();
    test::settleViews();
    // Cancelling must clear both the controller's pending review and the sheet. If one were left
    // behind, the next press could be judged by the old review.
    EXPECT_FALSE(p.updates().pendingReview());
    EXPECT_FALSE(p.review());

    // The package row's Update asks for that formula alone.
    p.press("wget", Target::action);
    ASSERT_TRUE(p.updates().pendingReview());
    EXPECT_TRUE(p.updates().pendingReview()->plans.empty());
    ASSERT_TRUE(p.review());
    EXPECT_EQ(p.sheetLines(*p.review()).contains("Homebrew package: wget"), true);
    p.review()->cancelButton()->click();
    test::settleViews();

    // Installing: the entries' buttons and "Update all" are off; a receipt fills the row and Details.
    p.fake.hold(false, true);
    p.press("Brewed", Target::action);
    ASSERT_TRUE(p.review());
    p.review()->actionButton()->click();
    test::settleViews();
    ASSERT_TRUE(p.updates().installing());
    EXPECT_FALSE(p.delegate().targetEnabled(p.row("Brewed"), Target::action));
    EXPECT_FALSE(p.delegate().targetEnabled(p.row("# Update in Quarnvel 1"), Target::updateAll));
    // The package's button is expected to stay on during the installation, in contrast to the
    // buttons of the entries and of their heading.
    EXPECT_TRUE(p.delegate().targetEnabled(p.row("wget"), Target::action));
    // The button is off but still painted, so press() finds its rectangle and clicks it. The
    // absent review shows that the click itself was refused.
    p.press("# Update in Quarnvel 1", Target::updateAll);
    EXPECT_FALSE(p.updates().pendingReview()) << "disabled while installing";
    EXPECT_TRUE(p.only("qv-software-updates-stop"));
    test::saveScreenshot(*p.page, "updates-installing");
    // The outcome is set while the installation is still held and is looked up by the entry's
    // path. It has to be in place before release() lets the work go on.
    p.fake.with([](test::AppsUpdatesFake::State &state) {
        state.executions["/Applications/Brewed.app"]
            = AppsUpdateExecutionResult {AppsUpdateExecutionStatus::updated, "Updated to 3.0."};
    });
    p.fake.release();
    p.settle();
    ASSERT_EQ(p.updates().receipts().size(), 1U);
    EXPECT_TRUE(p.only("qv-software-updates-details"));
    auto *details = p.page->findChild<ToolDetailsSheet *>("qv-software-updates-details-sheet");
    ASSERT_TRUE(details) << "the controller opens Details after an installation";
    const QStringList lines = p.sheetLines(*details);
    // Each line shows as its first line and, below, the rest.
    EXPECT_EQ(lines.indexOf("Updated to 3.0."), lines.indexOf("Brewed") + 1);
    EXPECT_EQ(lines.indexOf(
                  QString::fromStdString(FriendlyMessage::text("Permission denied", FriendlyMessage::Context::item))),
        lines.indexOf("/Applications/Broken.app") + 1);
    EXPECT_GT(lines.indexOf("/Applications/Broken.app"), lines.indexOf("Brewed")) << "receipts before issues";
    test::saveScreenshot(*details, "updates-details");
    details->doneButton()->click();
    test::settleViews();
    EXPECT_FALSE(p.updates().showingDetails());
    test::saveScreenshot(*p.page, "updates-receipt");

    // A plan that cannot be made: the alert, in friendly words and as plain text.
    p.fake.with([](test::AppsUpdatesFake::State &state) {
        // The failure is tied to the making of the plan for this one path, so the press leads to
        // the alert in place of a review. The tags in the text are there to show that the alert
        // prints them as characters and does not format them.
        state.planFailures.emplace("/Applications/Paged.app", AppsError::refused("<b>Operation not permitted</b>"));
    });
    p.press("Paged", Target::action);
    auto *alert = p.page->findChild<QMessageBox *>("qv-software-updates-alert");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), "Couldn't update");
    EXPECT_EQ(alert->text().toStdString(),
        FriendlyMessage::text("<b>Operation not permitted</b>", FriendlyMessage::Context::action));
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    test::saveScreenshot(*alert, "updates-alert");
    ASSERT_TRUE(test::clickWhenEnabled(alert->findChild<QAbstractButton *>("qv-software-updates-alert-ok")));
    test::settleViews();
    // Closing the alert also clears the controller's error; an error that stayed would still be
    // there for the next change to show.
    EXPECT_FALSE(p.updates().errorMessage());
}

// A row shows the application's own picture as the Uninstall list does: a Linux application its
// desktop entry's icon, a bundle the icon of its place.
TEST(AppsUpdatesPaneTest, RowsShowEachApplicationsOwnIcon)
{
    const auto solid = [](Qt::GlobalColor colour) {
        QPixmap pixmap(32, 32);
        pixmap.fill(colour);
        return QIcon(pixmap);
    };
    // The two loaders give different colours, so the picture tells which one was used: green for
    // an icon found by path, red for one found by name. The second loader gives an empty icon for
    // names it does not know.
    QVIconCache icons([&](const std::string &) { return solid(Qt::green); },
        [&](const std::string &name) { return name == "org.test.Hello" ? solid(Qt::red) : QIcon(); });
    AppsUpdateEntry flatpak = updateEntry("Hello");
    flatpak.application.url = "/home/me/.local/share/applications/org.test.Hello.desktop";
    // Filling the origin makes the entry a Linux application with an icon name of its own. The
    // reference points into the entry's optional, so all of this is written before the entry is
    // copied into the scan result.
    AppsLinuxOrigin &origin = flatpak.application.origin.emplace();
    origin.desktopEntry = flatpak.application.url;
    origin.desktopID = "org.test.Hello";
    origin.icon = "org.test.Hello";
    UpdatesPage p;
    p.fake.answerScan(test::scanResult({flatpak, updateEntry("Bundle")}));
    p.page->show();
    p.settle();
    // A second delegate is built over the page's own controller and model, since the coloured icon
    // cache has to be handed in at construction. It is painted by hand and is not set on the list.
    AppsUpdatesListDelegate delegate(p.updates(), p.model(), {}, icons);

    struct Case {
        const char *name;
        QColor icon;
    };
    const Case cases[] = {{"Hello", Qt::red}, {"Bundle", Qt::green}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStyleOptionViewItem option;
        option.initFrom(&p.list());
        option.rect = QRect(0, 0, 900, 70);
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        // The ground is black, so the red or green counted below has to come from what the
        // delegate paints.
        image.fill(Qt::black);
        QPainter painter(&image);
        delegate.paint(&painter, option, p.model().index(p.rowOf(c.name)));
        // The painter has to be finished before the pixels are read, because it may still be
        // drawing into the image until then.
        painter.end();
        int painted = 0;
        // Only pixels of exactly the icon's colour count, so blended edges are left out. The limit
        // of 256 is a quarter of the 32 by 32 picture, which leaves room for scaling but not for a
        // few stray pixels.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                painted += image.pixelColor(x, y) == c.icon ? 1 : 0;
        EXPECT_GT(painted, 16 * 16) << "the icon is the application's own";
    }
}

// Package rows are content: with no app to list, the list shows them and no empty message.
TEST(AppsUpdatesPaneTest, PackageRowsAloneNeedNoEmptyMessage)
{
    AppsUpdateEntry lost = updateEntry("Lost", std::nullopt, 0, AppsUpdateCheckStatus::unknown);
    struct Case {
        const char *name;
        std::vector<AppsUpdateEntry> entries;
        AppsUpdateFilter filter;
        std::vector<std::string> rows;
    };
    // The heading counts the packages alone, so it says 3 in all four cases. When Lost is listed
    // its group goes in front and the rows of the packages do not change.
    const std::vector<std::string> packages {"# Homebrew packages 3", "git", "jq", "wget"};
    std::vector<std::string> withLost {"# Other apps 1", "Lost"};
    withLost.insert(withLost.end(), packages.begin(), packages.end());
    const Case cases[] = {
        {"no apps", {}, AppsUpdateFilter::all, packages},
        {"no apps, unknown filter", {}, AppsUpdateFilter::unknown, packages},
        {"an app listed nowhere", {lost}, AppsUpdateFilter::all, packages},
        {"an unknown app", {lost}, AppsUpdateFilter::unknown, withLost},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a page of its own, because the first check belongs to the first visit and
        // the filter and the ignored view would otherwise be carried over to the next case.
        UpdatesPage p;
        AppsUpdateScanResult result = test::scanResult(c.entries);
        for (const char *token : {"git", "jq", "wget"})
            result.brewFormulaUpdates.push_back({token, "1.0", "2.0", "/opt/homebrew/bin/brew"});
        p.fake.answerScan(result);
        p.page->show();
        p.settle();
        p.updates().setFilter(c.filter);
        test::settleViews();
        EXPECT_EQ(p.rows(), c.rows);
        // Without the packages (a search, the ignored view) the message is back.
        p.updates().setShowingIgnored(true);
        test::settleViews();
        EXPECT_EQ(p.rows(), (std::vector<std::string> {"# Ignored updates 0", "- No updates to show"}));
    }
}

// The menu offers a hand-off only where the opener takes its address, and every entry offered
// opens it: on this desktop a public HTTPS page, never the store or the app bundle.
TEST(AppsUpdatesPaneTest, TheMenuOffersOnlyHandoffsTheOpenerTakes)
{
    // The two lists are the whole menu under each opener. Storey and Selfie lose the hand-off and
    // their primary button under the desktop's opener, Paged keeps both, and Plain has neither
    // under the two of them.
    struct Case {
        const char *row;
        const char *address; // opened by the hand-off entry; none when no entry is offered
        QStringList everything;
        QStringList desktop;
    };
    const QString reveal = "Show in Folder";
    // After the hand-off come the row's own buttons; its primary button follows the same rule.
    const std::vector<Case> cases {
        {"Storey", "macappstore://itunes.apple.com/app/id42",
            {reveal, "Open in App Store", "", "Ignore", "Open in App Store"}, {reveal, "", "Ignore"}},
        {"Selfie", "file:///Applications/Selfie.app/", {reveal, "Open Selfie", "", "Ignore", "Open"},
            {reveal, "", "Ignore"}},
        {"Paged", "https://example.com/paged", {reveal, "Open download page", "", "Ignore", "Download"},
            {reveal, "Open download page", "", "Ignore", "Download"}},
        {"Plain", nullptr, {reveal, "", "Ignore"}, {reveal, "", "Ignore"}},
    };
    for (const Opener opener : {Opener::everything, Opener::desktop}) {
        UpdatesPage p(opener);
        p.fake.answerScan(groupedResult());
        p.page->show();
        p.settle();
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.row) + (opener == Opener::desktop ? " under the desktop's opener" : ""));
            const QStringList expected = opener == Opener::desktop ? c.desktop : c.everything;
            ASSERT_EQ(p.menu(c.row), expected);
            p.closeMenu();
            // Index 1 holds the hand-off's title when there is one and the separator's empty text
            // when there is none, so the expected list itself says whether something is offered.
            const bool offered = !expected[1].isEmpty();
            EXPECT_EQ(p.delegate().targetRect(QRect(0, 0, 900, 70), p.row(c.row), Target::action).isEmpty(), !offered);
            // Leaving here also keeps a null address away from the std::string below, which may
            // not be built from a null pointer.
            if (!offered)
                continue;
            // One page serves all the cases under an opener, so the record is emptied before each
            // choice; the comparison then sees this row's address alone.
            p.handedOff.clear();
            p.chooseFromMenu(c.row, 1);
            EXPECT_EQ(p.handedOff, std::vector<std::string> {c.address});
        }
    }
    // The desktop's opener launches nothing it would not offer, whoever asks.
    std::vector<std::string> launched;
    const AppsUpdateOpen desktop = desktopUpdateOpener([&launched](const AppsUpdateURL &url) {
        launched.push_back(url.text());
        return true;
    });
    // Calling the opener has to give the same answer as asking it with opens(). The loopback
    // address shows that https alone is not enough: of the five addresses just the last, a named
    // host over https, reaches the recorder.
    for (const char *address : {"macappstore://itunes.apple.com/app/id42", "file:///Applications/Selfie.app/",
             "http://example.com/plain", "https://127.0.0.1/", "https://example.com/paged"})
        EXPECT_EQ(desktop(AppsUpdateURL::parse(address).value()), desktop.opens(AppsUpdateURL::parse(address).value()))
            << address;
    EXPECT_EQ(launched, std::vector<std::string> {"https://example.com/paged"});
}

// Every painted button of a row is reachable without the pointer: Tab reaches the list where
// it stands on the page, the arrows choose a row, Return presses the current row's primary
// button, and the row's context menu (the menu key, or Shift+F10) lists them all; the row's
// accessible description names them.
TEST(AppsUpdatesPaneTest, EveryRowButtonIsReachableFromTheKeyboard)
{
    UpdatesPage p;
    p.fake.answerScan(groupedResult());
    p.page->show();
    p.settle();
    const auto described = [&](const std::string &row) {
        return p.model().index(p.rowOf(row)).data(Qt::AccessibleDescriptionRole).toString();
    };
    // The description lists the buttons in the order of the menu, with the primary one last. A
    // heading has one of its own, and a row without buttons has an empty description.
    EXPECT_EQ(described("# Update in Quarnvel 1"), "Update all");
    EXPECT_EQ(described("Brewed"), "Ignore, Update");
    EXPECT_EQ(described("Plain"), "Ignore");
    EXPECT_EQ(described("wget"), "Update");
    EXPECT_TRUE(described("Current").isEmpty());

    // Tab from the page reaches the list after the header's controls, and Shift+Tab goes back.
    const auto passed = test::tabTo(p.list());
    ASSERT_TRUE(passed) << "Tab never reaches the Updates list";
    ASSERT_FALSE(passed->isEmpty());
    QWidget *before = passed->last();
    // Both points are mapped to the page before they are compared, as the widgets may have
    // different parents. The lower edge of the control before the list may touch the list's upper
    // edge but not lie below it.
    EXPECT_LE(
        before->mapTo(p.page.get(), QPoint(0, before->height())).y(), p.list().mapTo(p.page.get(), QPoint(0, 0)).y())
        << before->objectName().toStdString() << " reads after the list";
    test::pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), before);

    // The arrows choose the row in the list that Tab reached.
    const auto focus = [&](const std::string &row) {
        if (QApplication::focusWidget() != &p.list()) {
            ASSERT_TRUE(test::tabTo(p.list()));
        }
        ASSERT_TRUE(test::arrowTo(p.list(), p.model().index(p.rowOf(row)))) << row;
    };
    const auto dismissReview = [&] {
        ASSERT_TRUE(p.review());
        p.review()->cancelButton()->click();
        test::settleViews();
    };
    ASSERT_NO_FATAL_FAILURE(focus("Brewed"));
    test::saveScreenshot(*p.page, "updates-keyboard-row");
    test::pressKey(Qt::Key_Return);
    ASSERT_TRUE(p.updates().pendingReview());
    EXPECT_EQ(p.updates().pendingReview()->plans.front().entry.id, "/Applications/Brewed.app");
    ASSERT_NO_FATAL_FAILURE(dismissReview());
    ASSERT_NO_FATAL_FAILURE(focus("# Update in Quarnvel 1"));
    // Enter on the number pad arrives as another key with its own modifier, so it is tried apart
    // from Return. On a heading it presses "Update all".
    test::pressKey(Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(p.updates().pendingReview());
    EXPECT_EQ(p.updates().pendingReview()->plans.size(), 1U);
    ASSERT_NO_FATAL_FAILURE(dismissReview());
    // Plain has "Ignore" as its one button and therefore no primary one. Return must leave the row
    // alone and not take the button that happens to be there.
    ASSERT_NO_FATAL_FAILURE(focus("Plain"));
    test::pressKey(Qt::Key_Return);
    EXPECT_FALSE(p.updates().pendingReview()) << "Return never ignores";

    // Shift+F10 opens the current row's menu; its entries do what the buttons do.
    const auto keyboardMenu = [&](const std::string &row) -> QMenu * {
        focus(row);
        if (QApplication::focusWidget() != &p.list())
            return nullptr;
        test::pressKey(Qt::Key_F10, Qt::ShiftModifier);
        auto *menu = p.page->findChild<QMenu *>("qv-software-updates-menu");
        EXPECT_TRUE(menu) << row;
        return menu;
    };
    QMenu *menu = keyboardMenu("Storey");
    ASSERT_TRUE(menu);
    QStringList titles;
    for (const QAction *action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList {"Show in Folder", "Open in App Store", "", "Ignore", "Open in App Store"}));
    // Index 3 is "Ignore": the folder, the hand-off and the separator come before it. The ignored
    // set checked below proves that the menu entry did the work of the painted button.
    menu->actions().at(3)->trigger();
    p.closeMenu();
    EXPECT_EQ(p.updates().ignored(), std::set<std::string> {"com.example.storey"});
    menu = keyboardMenu("# Update in Quarnvel 1");
    ASSERT_TRUE(menu);
    // Headings and packages are not bundles to show in a folder, so their menus hold their one
    // button and no separator, and index 0 is that button.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), "Update all");
    menu->actions().front()->trigger();
    p.closeMenu();
    ASSERT_TRUE(p.updates().pendingReview());
    ASSERT_NO_FATAL_FAILURE(dismissReview());
    menu = keyboardMenu("wget");
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    menu->actions().front()->trigger();
    p.closeMenu();
    ASSERT_TRUE(p.updates().pendingReview());
    EXPECT_EQ(p.updates().pendingReview()->formulas.size(), 1U);
    ASSERT_NO_FATAL_FAILURE(dismissReview());

    // While installing, the entry's buttons are off in the menu as they are on the row.
    p.fake.hold(false, true);
    ASSERT_NO_FATAL_FAILURE(focus("Brewed"));
    test::pressKey(Qt::Key_Return);
    ASSERT_TRUE(p.review());
    p.review()->actionButton()->click();
    test::settleViews();
    ASSERT_TRUE(p.updates().installing());
    // The menu is opened for Paged although Brewed is the one being installed, which shows that an
    // installation turns off the buttons of the other entries too.
    menu = keyboardMenu("Paged");
    ASSERT_TRUE(menu);
    for (QAction *action : menu->actions()) {
        if (action->text() == "Ignore" || action->text() == "Download") {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
    }
    p.closeMenu();
    // The held installation is let go and awaited, so the page is not taken down in the middle of
    // it.
    p.fake.release();
    p.settle();
}

// A check that reached no source is a failed check: the page says so with the reason and
// offers "Try again", which checks again; Details keeps the full list.
TEST(AppsUpdatesPaneTest, ACheckThatReachedNoSourceSaysSo)
{
    const std::string unreachable = "A server with the specified hostname could not be found.";
    AppsUpdateEntry failed = updateEntry("Viewer", "com.example.viewer", 0, AppsUpdateCheckStatus::failed);
    failed.message = unreachable;
    AppsUpdateEntry lost = updateEntry("Lost", std::nullopt, 0, AppsUpdateCheckStatus::unknown);
    AppsUpdateScanResult offline = test::scanResult({failed, lost});
    // The result is marked incomplete and both issues carry the same reason, one for an address
    // and one for the application. The entry that failed has that text as its message too.
    offline.isComplete = false;
    offline.issues = {{"https://formulae.test/api/cask.json", unreachable}, {"/Applications/Viewer.app", unreachable}};
    // One answer is enough for a list: the failures then stay under Details.
    AppsUpdateScanResult partly = offline;
    partly.entries.push_back(updateEntry("Current", "com.example.current", 0, AppsUpdateCheckStatus::upToDate));

    // A reason exists only when something failed and nothing answered. One application known to be
    // up to date, or one outdated package, is an answer and takes the reason away; an entry that
    // is merely unknown is not a failure.
    EXPECT_EQ(offline.unreachedReason(), unreachable);
    EXPECT_FALSE(partly.unreachedReason());
    AppsUpdateScanResult packages = offline;
    packages.brewFormulaUpdates.push_back({"wget", "1.21", "1.24", "/opt/homebrew/bin/brew"});
    EXPECT_FALSE(packages.unreachedReason());
    EXPECT_FALSE(test::scanResult({lost}).unreachedReason()) << "nothing failed: an empty list";

    UpdatesPage p;
    // The answers are used in the order they were queued: the first visit gets the offline result
    // and "Try again" gets the partial one.
    p.fake.answerScan(offline);
    p.fake.answerScan(partly);
    p.page->show();
    p.settle();
    EXPECT_TRUE(p.only("qv-software-updates-idle"));
    const QLabel *idle = test::only<QLabel>(*p.page, "qv-software-updates-idle-text");
    ASSERT_TRUE(idle);
    const QString text = idle->text();
    EXPECT_TRUE(text.startsWith("Couldn't check for updates.")) << text.toStdString();
    EXPECT_TRUE(
        text.contains(QString::fromStdString(FriendlyMessage::text(unreachable, FriendlyMessage::Context::action))))
        << text.toStdString();
    EXPECT_TRUE(p.only("qv-software-updates-details"));
    test::saveScreenshot(*p.page, "updates-unreached");
    auto *again = test::only<QAbstractButton>(*p.page, "qv-software-updates-check");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text(), "Try again");
    ASSERT_TRUE(test::clickWhenEnabled(again));
    p.settle();
    // Two scans in all, one from the first visit and one from the button. The failed Viewer and
    // the unknown Lost are still in the second result but have no row under the filter in force,
    // so Current stands alone.
    EXPECT_EQ(std::ranges::count(p.fake.calls(), std::string("scan")), 2);
    EXPECT_EQ(p.rows(), (std::vector<std::string> {"# Up to date 1", "Current"}));
}

TEST(AppsUpdatesPaneTest, OldPackageListsAreSaidAndRefreshedFromThePage)
{
    AppsUpdateScanResult stale = test::scanResult({updateEntry("Viewer")});
    stale.packageListsAreStale = true;
    UpdatesPage p;
    // The first answer has old lists and the second does not, so the notice can go away only
    // through a further check.
    p.fake.answerScan(stale);
    p.fake.answerScan(test::scanResult({updateEntry("Viewer")}));
    p.page->show();
    p.settle();
    // This pointer is read again after the refresh, so the notice has to be hidden and not deleted
    // when the lists are fresh.
    const auto *notice = p.page->findChild<QWidget *>("qv-software-updates-lists-notice");
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    QStringList texts;
    for (const auto *label : notice->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_EQ(texts, QStringList {"The package lists are more than a day old. Refresh them to see every update."});
    test::saveScreenshot(*p.page, "updates-stale-lists");

    auto *refresh = test::only<QAbstractButton>(*p.page, "qv-software-updates-refresh-lists");
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->text(), "Refresh package lists");
    ASSERT_TRUE(test::clickWhenEnabled(refresh));
    // The click has to lead to a second scan without further help. The scan is awaited by its
    // count, for at most 30 seconds, before the page is left to settle, so that a short pause
    // between refreshing and checking is not taken for the end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::ranges::count(p.fake.calls(), std::string("scan")) == 2; }, 30'000));
    p.settle();
    EXPECT_EQ(std::ranges::count(p.fake.calls(), std::string("refresh lists")), 1);
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(p.rows(), (std::vector<std::string> {"# Update in Quarnvel 1", "Viewer"}));
}

TEST(AppsUpdatesPaneTest, WaitingIdleAndTheIncompleteResultsFooter)
{
    test::AppsUpdatesFake fake;
    AppsUpdateScanResult incomplete = test::scanResult({updateEntry("Viewer")});
    incomplete.isComplete = false;
    // The first check fails as a whole, which is not the same as a result with issues: there is
    // nothing to list, and the error goes to the controller.
    fake.answerScan(std::unexpected(AppsError::refused("Operation not permitted")));
    fake.answerScan(incomplete);
    AppOperationCoordinator operations;
    // The fake, the coordinator and the preview are declared before the pane and so are destroyed
    // after it. Keep this order, as the controller and the services are built on them.
    AppsUpdatesController updates(operations, {}, {}, nullptr, fake.dependencies());
    QuickLookPreview preview {[] {}};
    const AppsPageServices services {
        .formatBytes = {}, .reveal = {}, .open = {}, .preview = preview, .relativeDate = {}};
    // The inventory is there from the start, if empty. What keeps the pane from checking is
    // therefore the waiting flag alone, and the empty list of calls below proves it.
    AppsUpdatesPane pane(updates, services, [] { return std::optional(AppsInventoryResult {}); });
    pane.setWaitingForApps(true);
    pane.resize(900, 600);
    pane.show();
    test::settleViews();
    EXPECT_TRUE(test::only<QWidget>(pane, "qv-software-updates-waiting"));
    EXPECT_TRUE(fake.calls().empty());
    test::saveScreenshot(pane, "updates-waiting");

    // A failing first check: the alert and, behind it, the idle line with the same text.
    pane.setWaitingForApps(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return updates.errorMessage().has_value(); }));
    test::settleViews();
    const std::string friendly = FriendlyMessage::text("Operation not permitted", FriendlyMessage::Context::action);
    EXPECT_EQ(test::textOf(pane, "qv-software-updates-idle-text").toStdString(), friendly);
    auto *alert = pane.findChild<QMessageBox *>("qv-software-updates-alert");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text().toStdString(), friendly);
    ASSERT_TRUE(test::clickWhenEnabled(alert->findChild<QAbstractButton *>("qv-software-updates-alert-ok")));
    test::settleViews();
    // With the alert closed the error is gone, and the idle line falls back from the friendly
    // reason to a general sentence.
    EXPECT_EQ(test::textOf(pane, "qv-software-updates-idle-text"), "The update check was stopped.");
    test::saveScreenshot(pane, "updates-idle");
    // An incomplete result brings the footer with Details, and no progress.
    ASSERT_TRUE(test::clickWhenEnabled(test::only<QAbstractButton>(pane, "qv-software-updates-check")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return updates.result().has_value() && !updates.checking(); }));
    // The end of waiting started the first check, so it is repeated now that a result exists. The
    // list of calls must stay at two scans: the failed one and the one from the button.
    pane.setWaitingForApps(true);
    pane.setWaitingForApps(false);
    test::settleViews();
    EXPECT_EQ(fake.calls(), (std::vector<std::string> {"scan", "scan"})) << "a result is not checked again";
    EXPECT_TRUE(test::only<QWidget>(pane, "qv-software-updates-details"));
    EXPECT_TRUE(test::shown<QWidget>(pane, "qv-software-updates-stop").empty());
}

TEST(AppsUpdatesPaneTest, TheHeaderAddressesTheUpdatesController)
{
    UpdatesPage p;
    p.fake.answerScan(groupedResult());
    p.fake.hold(true, false);
    p.page->show();
    test::settleViews();
    const QWidget *refresh = p.only("qv-software-refresh");
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->toolTip(), "Scan again") << "before the first check";
    EXPECT_FALSE(refresh->isEnabled()) << "disabled while checking";
    p.fake.release();
    p.settle();

    // Header slots: sort and filter buttons here; the search is this section's own.
    EXPECT_TRUE(p.only("qv-software-sort-name"));
    EXPECT_TRUE(p.only("qv-software-filter"));
    const QWidget *searchButton = p.only("qv-software-search");
    ASSERT_TRUE(searchButton);
    EXPECT_EQ(searchButton->accessibleName(), "Find an update");
    // The expected time goes through the same DateTexts as the tooltip, so it holds in whatever
    // time zone and format the test runs.
    const std::string time = DateTexts::current().shortTime(groupedResult().checkedAt);
    refresh = p.only("qv-software-refresh");
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->toolTip().toStdString(), "Checked " + time + ". Scan again");

    // Sorting here leaves the Uninstall order alone.
    ASSERT_TRUE(p.click("qv-software-sort-size"));
    EXPECT_EQ(p.updates().sort(), AppsSort::size);
    EXPECT_FALSE(p.updates().ascending());
    const QWidget *sortSize = p.only("qv-software-sort-size");
    ASSERT_TRUE(sortSize);
    EXPECT_EQ(sortSize->accessibleDescription(), "arrow-down");
    ASSERT_TRUE(p.click("qv-software-sort-size"));
    EXPECT_TRUE(p.updates().ascending());
    EXPECT_EQ(p.controller->sort(), AppsSort::name);
    EXPECT_TRUE(p.controller->ascending());

    // Six filter rows and no divider while nothing is ignored.
    const auto popoverRows = [&p] {
        EXPECT_TRUE(p.click("qv-software-filter"));
        auto *popover = p.page->findChild<QWidget *>("qv-software-filter-popover");
        QStringList titles;
        if (popover)
            for (auto *row : popover->findChildren<QPushButton *>())
                titles << row->accessibleName() + (row->accessibleDescription() == "selected" ? " ✓" : "");
        return titles;
    };
    const auto choose = [&p](const QString &name) {
        auto *popover = p.page->findChild<QWidget *>("qv-software-filter-popover");
        ASSERT_TRUE(popover);
        ASSERT_TRUE(test::clickWhenEnabled(popover->findChild<QPushButton *>(name)));
        test::settleViews();
    };
    EXPECT_EQ(
        popoverRows(), (QStringList {"All ✓", "Has update", "Up to date", "Homebrew", "Outside Quarnvel", "Unknown"}));
    EXPECT_FALSE(p.page->findChild<QWidget *>("qv-software-filter-divider"));
    ASSERT_NO_FATAL_FAILURE(choose("qv-software-filter-outdated"));
    EXPECT_EQ(p.updates().filter(), AppsUpdateFilter::outdated);
    const auto filterShown = [&p] {
        const QWidget *filter = p.only("qv-software-filter");
        return filter ? filter->accessibleDescription() : QString();
    };
    EXPECT_EQ(filterShown(), "Has update");

    // Three ignored: the divider and the ignored row; chosen, it turns to "Show active updates".
    for (const char *name : {"Brewed", "Storey", "Paged"})
        p.press(name, Target::ignore);
    EXPECT_EQ(popoverRows(),
        (QStringList {
            "All", "Has update ✓", "Up to date", "Homebrew", "Outside Quarnvel", "Unknown", "Ignored updates (3)"}));
    EXPECT_TRUE(p.page->findChild<QWidget *>("qv-software-filter-divider"));
    QWidget *popover = p.page->findChild<QWidget *>("qv-software-filter-popover");
    ASSERT_TRUE(popover);
    test::saveScreenshot(*popover, "updates-filter");
    ASSERT_NO_FATAL_FAILURE(choose("qv-software-filter-ignored"));
    EXPECT_TRUE(p.updates().showingIgnored());
    EXPECT_EQ(filterShown(), "Ignored");
    // The chosen filter loses its tick while the ignored view is on, so one row at a time is
    // marked. The count of tick labels below checks the same on the painted side.
    EXPECT_EQ(popoverRows(),
        (QStringList {
            "All", "Has update", "Up to date", "Homebrew", "Outside Quarnvel", "Unknown", "Show active updates ✓"}));
    popover = p.page->findChild<QWidget *>("qv-software-filter-popover");
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->findChildren<QLabel *>("qv-software-filter-check").size(), 1);
    ASSERT_NO_FATAL_FAILURE(choose("qv-software-filter-all"));
    EXPECT_FALSE(p.updates().showingIgnored()) << "a filter row turns the ignored view off";
    EXPECT_EQ(p.updates().filter(), AppsUpdateFilter::all);

    // The search writes the Updates query only.
    ASSERT_TRUE(p.click("qv-software-search"));
    auto *search = p.only<QLineEdit>("qv-software-search-field");
    ASSERT_TRUE(search);
    EXPECT_EQ(search->placeholderText(), "Find an update");
    // Capitals do not matter to the search, since "cur" finds "Current". The controller for the
    // Uninstall list must keep its empty query.
    QTest::keyClicks(search, "cur");
    test::settleViews();
    EXPECT_EQ(p.updates().query(), "cur");
    EXPECT_TRUE(p.controller->query().empty());
    EXPECT_EQ(p.rows(), (std::vector<std::string> {"# Up to date 1", "Current"})) << "no packages with a search";

    // Uninstall: its own order and search, no filter, and the plain tooltip.
    ASSERT_TRUE(p.click("qv-software-segment-uninstall"));
    EXPECT_TRUE(test::shown<QWidget>(*p.page, "qv-software-filter").empty());
    EXPECT_TRUE(test::shown<QWidget>(*p.page, "qv-software-search-field").empty());
    const QWidget *sortName = p.only("qv-software-sort-name");
    ASSERT_TRUE(sortName);
    // The arrow points up because this list still sorts by name from the start. The two clicks on
    // size above changed the Updates order and nothing here.
    EXPECT_EQ(sortName->accessibleDescription(), "arrow-up");
    refresh = p.only("qv-software-refresh");
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->toolTip(), "Scan again");
    ASSERT_TRUE(p.click("qv-software-segment-updates"));
    search = p.only<QLineEdit>("qv-software-search-field");
    ASSERT_TRUE(search);
    // The query was kept while the other section was shown, so the field comes back open and with
    // its text.
    EXPECT_EQ(search->text(), "cur");
}

// A Homebrew with one outdated cask and one outdated formula until each is upgraded; the cask
// upgrade writes the new version into the bundle, as a cask upgrade replaces it.
std::string fakeBrew(const std::string &infoPlist, const std::string &folder)
{
    // The new bundle keeps the identifier and raises the version from 1.0 to 3.0 and the build
    // from 100 to 300. It is made before the script because its text is written into the script
    // whole.
    const std::string upgraded
        = serializePropertyList(PlistValue(PlistValue::Dictionary {{"CFBundleIdentifier", "com.example.Brewed"},
                                    {"CFBundleShortVersionString", "3.0"}, {"CFBundleVersion", "300"}}),
            PropertyListFormat::xml);
    // Each call of the script is a new process, so two marker files remember what was upgraded.
    // Without a marker "outdated" prints the item, with it an empty list; "upgrade" creates it.
    // The paths stand in single quotes and must contain none. The quoted PLIST keeps the shell
    // from changing the XML, and the closing word must begin a line, so the serialized list has to
    // end with a line break. Other commands exit with 2.
    return "#!/bin/sh\ncask='" + folder + "/cask-upgraded'; formula='" + folder
        + "/formula-upgraded'\n"
          "case \"$1\" in\n"
          "outdated) printf '{\"casks\":['; [ -e \"$cask\" ] || printf "
          "'{\"name\":\"brewed\",\"current_version\":\"3.0\"}'; printf '],\"formulae\":['; [ -e \"$formula\" ] || "
          "printf '{\"name\":\"wget\",\"current_version\":\"1.24\",\"installed_versions\":[\"1.21\"]}'; echo ']}' ;;\n"
          "info) if [ \"$2\" = --formula ]; then echo "
          "'{\"formulae\":[{\"name\":\"wget\",\"installed\":[{\"version\":\"1.24\"}]}]}'; else echo "
          "'{\"casks\":[{\"token\":\"brewed\",\"installed\":\"1.0\",\"artifacts\":[{\"app\":[\"Brewed.app\"]}]}]}'; fi "
          ";;\n"
          "upgrade) if [ \"$2\" = --formula ]; then touch \"$formula\"; else cat > '"
        + infoPlist + "' <<'PLIST'\n" + upgraded + "PLIST\ntouch \"$cask\"; fi ;;\n*) exit 2 ;;\nesac\n";
}

// The page as the application wires it, over the real check and installation: a cask of a
// fake Homebrew and an app with an appcast on the loopback server.
TEST(AppsUpdatesPaneTest, ThePageChecksUpdatesEveryInAppItemAndShowsTheReceipts)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    test::HttpsTestServer server;
    ASSERT_TRUE(server.started());
    test::HttpsRoute feed;
    // The feed offers 2.0 with build 200, and the bundles below are made as 1.0 with build 100, so
    // Feed is found to be outdated.
    feed.body = test::appcastFeed("2.0", "200");
    server.route("/feed.xml", feed);
    test::HttpsRoute catalog;
    catalog.body = "[]";
    server.route("/api/cask.json", catalog);

    test::AppsFixture fixture;
    // Makes a bundle in the fixture whose identifier ends in its name. For Brewed this gives
    // "com.example.Brewed" and "Brewed.app", the same identifier and file name that the scripted
    // brew reports, and the two have to match for the cask to be tied to the application.
    const auto bundle = [&](const std::string &name, PlistValue::Dictionary more = {}) {
        more.merge(PlistValue::Dictionary {{"CFBundleIdentifier", "com.example." + name},
            {"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", "100"}});
        fixture.makeBundle("Applications/" + name + ".app", more);
    };
    bundle("Brewed");
    bundle("Feed", {{"SUFeedURL", "https://updates.test/feed.xml"}});
    const AppsConfiguration configuration = fixture.configuration();
    const test::LiveUpdateWorld world(server, fixture.home());
    // The script is given the real path of this bundle's Info.plist. Its upgrade therefore changes
    // the file that the inventory reads, which is how version 3.0 can appear on the page later.
    world.writeBrew(fakeBrew(fixture / "Applications/Brewed.app/Contents/Info.plist", world.prefix.path()));
    const AppsUpdateEnvironment environment = world.environment();
    const AppsUpdateScanner scanner {configuration, environment, test::LiveUpdateWorld::hosts()};
    AppsUpdateExecution execution {configuration, environment};
    // The lambda refers to the world and does not own it, so the world has to outlive the
    // execution and the page; it is declared before both.
    execution.installSystem = [&world] { return AppsUpdateInstallSystem {world.loader, world.policy}; };

    AppOperationCoordinator operations;
    AppsControllerDependencies dependencies
        = AppsControllerDependencies::forConfiguration(configuration, HomeLayout::forHome(fixture.home(), ::getuid()),
            std::make_shared<PropertyListStore>(fixture.root() + "/preferences.plist"));
    dependencies.updateEnvironment = environment;
    dependencies.updateDependencies = AppsUpdatesDependencies::live(scanner, execution);
    AppsController apps(operations, std::move(dependencies));
    QuickLookPreview preview {[] {}};
    AppsPane page(apps,
        AppsPageServices {.formatBytes = [](std::int64_t bytes) { return QString::number(bytes) + " B"; },
            .reveal = [](const std::string &) {},
            .open = [](const std::string &) {},
            .preview = preview,
            .relativeDate = [](Date) { return std::string("yesterday"); }});
    page.resize(988, 720);
    page.show();
    // Real work with processes and a server takes longer than the fake, so up to 120 seconds are
    // allowed. All later steps wait for the controller to be idle before they look.
    const auto settle = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !apps.isBusy(); }, 120'000));
        test::settleViews();
    };
    settle();
    ASSERT_TRUE(apps.inventory()) << apps.errorMessage().value_or("");

    // To Updates by its segment: the pane checks with the page's fresh inventory.
    ASSERT_TRUE(test::clickWhenEnabled(test::only<QAbstractButton>(page, "qv-software-segment-updates")));
    settle();
    ASSERT_TRUE(apps.updates().result()) << apps.updates().errorMessage().value_or("");
    const AppsUpdatesPane &pane = *page.updatesPane();
    // Headings are listed by their title alone here, without the mark and the count that
    // UpdatesPage::rows() adds.
    const auto rows = [&pane] {
        std::vector<std::string> shown;
        for (int i = 0; i < pane.model()->rowCount(); ++i)
            shown.push_back(pane.model()->index(i).data().toString().toStdString());
        return shown;
    };
    // The appcast's download cannot be verified here (no code signatures), so it is no direct
    // install: it is listed outside, and with an opener that takes no address it offers no button.
    EXPECT_EQ(rows(),
        (std::vector<std::string> {
            "Update in Quarnvel", "Brewed", "Update outside Quarnvel", "Feed", "Homebrew packages", "wget"}));
    // Row 3 is Feed: the first heading, Brewed and the second heading come before it. The primary
    // button is gone but the entry can still be ignored, which its description confirms.
    EXPECT_TRUE(pane.delegate()->targetRect(QRect(0, 0, 900, 70), pane.model()->rows()[3], Target::action).isEmpty());
    EXPECT_EQ(pane.model()->index(3).data(Qt::AccessibleDescriptionRole).toString(), "Ignore");
    test::saveScreenshot(page, "updates-live-list");

    // "Update all" sends the in-app group, not the package.
    const int heading = 0;
    const QRect updateAll = pane.delegate()->targetRect(
        pane.list()->visualRect(pane.model()->index(heading)), pane.model()->rows()[heading], Target::updateAll);
    QTest::mouseClick(pane.list()->viewport(), Qt::LeftButton, {}, updateAll.center());
    test::settleViews();
    auto *review = page.findChild<ToolReviewSheet *>("qv-software-updates-review");
    ASSERT_TRUE(review) << apps.updates().errorMessage().value_or("");
    EXPECT_EQ(test::textOf(*review, "qv-sheet-heading"), "Update this app?");
    review->actionButton()->click();
    settle();
    ASSERT_EQ(apps.updates().receipts().size(), 1U);
    // The whole result is compared, status and text. The "3.0" in it agrees with the version that
    // the scripted upgrade wrote.
    EXPECT_EQ(apps.updates().receipts()[0].result,
        (AppsUpdateExecutionResult {AppsUpdateExecutionStatus::updated, "Updated to 3.0."}));
    auto *details = page.findChild<ToolDetailsSheet *>("qv-software-updates-details-sheet");
    ASSERT_TRUE(details);
    QStringList lines;
    for (const auto *label : details->findChildren<QLabel *>())
        lines << label->text();
    EXPECT_TRUE(lines.contains("Updated to 3.0."));
    details->doneButton()->click();
    test::settleViews();

    // The page took the upgraded inventory; the re-check lists the cask as up to date, with
    // its receipt in the row.
    const auto brewed = std::ranges::find_if(
        apps.inventory()->apps, [](const AppsApplication &app) { return app.displayName == "Brewed"; });
    ASSERT_NE(brewed, apps.inventory()->apps.end());
    EXPECT_EQ(brewed->version, "3.0");
    EXPECT_EQ(rows(),
        (std::vector<std::string> {
            "Update outside Quarnvel", "Feed", "Up to date", "Brewed", "Homebrew packages", "wget"}));
    // Brewed has moved from row 1 to row 3: the in-app group is empty and has vanished, and the
    // up-to-date group follows Feed. The reference is used at once, before the next update changes
    // the rows.
    const auto &brewedRow = pane.model()->rows()[3];
    EXPECT_EQ(AppsUpdateTexts::statusLine(*brewedRow.entry, apps.updates().receipts()), "Updated to 3.0.");
    test::saveScreenshot(page, "updates-live-updated");

    // The package row updates the formula alone.
    const int package = static_cast<int>(pane.model()->rows().size()) - 1;
    const QRect update = pane.delegate()->targetRect(pane.list()->visualRect(pane.model()->index(package)),
        pane.model()->rows()[static_cast<std::size_t>(package)], Target::action);
    QTest::mouseClick(pane.list()->viewport(), Qt::LeftButton, {}, update.center());
    test::settleViews();
    review = page.findChild<ToolReviewSheet *>("qv-software-updates-review");
    ASSERT_TRUE(review) << apps.updates().errorMessage().value_or("");
    review->actionButton()->click();
    settle();
    // Still one receipt after the second installation: the receipts of the new run replace those
    // of the run before and do not add to them.
    ASSERT_EQ(apps.updates().receipts().size(), 1U);
    EXPECT_EQ(apps.updates().receipts()[0].result,
        (AppsUpdateExecutionResult {AppsUpdateExecutionStatus::updated, "Package updated."}));
    // The formula's marker file now exists, so the script reports nothing outdated and the package
    // group disappears with its heading.
    EXPECT_EQ(rows(), (std::vector<std::string> {"Update outside Quarnvel", "Feed", "Up to date", "Brewed"}));
    // The coordinator is shared by all the work of the page. Nothing may be left active in it
    // after the last installation has ended.
    EXPECT_FALSE(operations.active());
}

} // namespace
} // namespace quarnvel
