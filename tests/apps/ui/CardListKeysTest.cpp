/*
 * Drives four card lists with key and mouse events and compares the outcome, put into words, with
 * the expected words. A struct derived from ShownList wraps each list: its constructor builds the
 * page over fixtures and fakes, shows it and lets it settle. The tests then focus the list, find a
 * row by name, move to it and send a key or click. What followed is read from open menus and from
 * done(), which turns controller state and recorded service calls into short phrases. Settling
 * comes before every such reading, because a key's work may outlast its delivery.
 */
#include "../../aitools/controller/AIToolControllerFixture.h"
#include "../controller/AppsUpdatesFake.h"
#include "../controller/StartupFakes.h"
#include "../startup/StartupScanFixture.h"
#include "SoftwarePage.h"
#include "aitools/ui/AIToolItemsModel.h"
#include "aitools/ui/AIToolPane.h"
#include "apps/inventory/AppsFixture.h"
#include "apps/inventory/AppsRemovalFixture.h"
#include "apps/ui/AppsListModel.h"
#include "apps/ui/AppsStartupListModel.h"
#include "apps/ui/AppsStartupPane.h"
#include "apps/ui/AppsUninstallPane.h"
#include "apps/ui/AppsUpdatesListModel.h"
#include "apps/ui/AppsUpdatesPane.h"
#include "support/qt/KeyboardDrive.h"

#include <QApplication>
#include <QListView>

#include <unistd.h>

namespace quarnvel {
namespace {

// One card list on its page, and what the keys did to it, in words.
struct ShownList {
    // The tests own these lists through pointers to this base, so the page and fakes of the
    // derived struct are torn down only because the destructor is virtual.
    virtual ~ShownList() = default;
    [[nodiscard]] virtual QAbstractItemView &view() const = 0;
    // Returns an invalid index when no row carries the name; the tests assert validity before they
    // use it.
    [[nodiscard]] virtual QModelIndex row(const std::string &name) const = 0;
    // What the rows asked of the controller and the page's services.
    [[nodiscard]] virtual QStringList done() const = 0;
    // Waits until the work a key started has ended.
    virtual void settle() const { test::settleViews(); }
};

// The fakes are declared before the page, so they exist when the page takes its dependencies and
// are destroyed after it.
struct Startup : ShownList {
    test::StartupFakes fakes;
    struct Page : test::SoftwarePage<test::StartupScanFixture> {
        explicit Page(AppsStartupDependencies startup)
        {
            // Starts from the dependencies of the fixture's own home and replaces just the startup
            // part, so the rows come from the fakes.
            AppsControllerDependencies dependencies = AppsControllerDependencies::forConfiguration(
                fixture.configuration(), HomeLayout::forHome(fixture.home(), ::getuid()), nullptr);
            dependencies.startup = std::move(startup);
            open(std::move(dependencies), AppsSection::startup,
                [](const AppsPane &shown) { return shown.startupPane()->model(); });
        }
    };
    // Held by pointer because the page can't be built with the struct: the constructor has to fill
    // the fakes with items first.
    std::unique_ptr<Page> page;
    int settingsOpened = 0;

    // Notes and Vendor, and this many more login items below Notes.
    explicit Startup(int more = 0)
    {
        // Vendor is the row that can't be switched from the list: with the settings group, the
        // false flag and no URL, Space on it is expected to open the startup settings, where Space
        // on Notes asks for a change.
        AppsStartupItem fixed
            = test::startupItem("Vendor", AppsStartupGroup::settings, AppsStartupStatus::enabled, false);
        fixed.url.reset();
        std::vector<AppsStartupItem> items {test::startupItem("Notes", AppsStartupGroup::loginItems), fixed};
        // Counting from 1 makes the last name match the argument: 30 gives "Tool 1" to "Tool 30",
        // 32 items with Notes and Vendor.
        for (int at = 1; at <= more; ++at)
            items.push_back(test::startupItem("Tool " + std::to_string(at), AppsStartupGroup::loginItems));
        fakes.setItems(std::move(items));
        page = std::make_unique<Page>(fakes.dependencies());
        // Counts requests to open the settings instead of carrying them out. The lambda keeps a
        // pointer to this struct, which therefore has to stay at one address while the page lives.
        page->controller->startup().setSettingsOpener([this] { ++settingsOpened; });
        page->page->show();
        page->settle();
    }
    QAbstractItemView &view() const override { return *page->page->startupPane()->list(); }
    QModelIndex row(const std::string &name) const override
    {
        const AppsStartupListModel &model = *page->page->startupPane()->model();
        // Some rows may hold no item, so the item is tested before its name is read. The first
        // match wins.
        for (int at = 0; at < model.rowCount(); ++at)
            if (const auto *shown = model.row(model.index(at)); shown->item && shown->item->displayName == name)
                return model.index(at);
        return {};
    }
    QStringList done() const override
    {
        QStringList facts;
        // A requested change shows up as a plan that is still pending, so the fact proves the key
        // asked for the change, not that it was made.
        if (const auto &plan = page->controller->startup().pendingPlan())
            facts << QStringLiteral("asks to change ") + QString::fromStdString(plan->item.displayName);
        // However often the settings were opened, this adds a single fact.
        if (settingsOpened > 0)
            facts << QStringLiteral("opens the startup settings");
        return facts;
    }
    void settle() const override { page->settle(); }
};

struct Uninstall : ShownList {
    struct Page : test::SoftwarePage<test::RemovalHome> {
        Page()
        {
            open(AppsControllerDependencies::forConfiguration(
                     fixture.configuration(), HomeLayout::forHome(fixture.fixture.home(), ::getuid()), nullptr),
                AppsSection::uninstall, [](const AppsPane &shown) { return shown.uninstallPane()->model(); });
        }
    };
    Page page;

    Uninstall()
    {
        page.page->show();
        page.settle();
    }
    QAbstractItemView &view() const override { return *page.page->uninstallPane()->list(); }
    void settle() const override { page.settle(); }
    QModelIndex row(const std::string &name) const override
    {
        const AppsListModel &model = *page.page->uninstallPane()->model();
        // The kind is tested first, so application() is called just for rows that are
        // applications.
        for (int at = 0; at < model.rowCount(); ++at)
            if (model.kind(model.index(at, 0)) == AppsListModel::Kind::application
                && model.application(model.index(at, 0)).name == name)
                return model.index(at, 0);
        return {};
    }
    QStringList done() const override
    {
        QStringList facts;
        // Only the part of the id after its last slash is kept, so an id ending in "/Example.app"
        // reads "ticks Example.app". Ticks are listed before opened rows, which fixes the order a
        // case would have to expect.
        for (const std::string &id : page.controller->selectedAppIDs())
            facts << QStringLiteral("ticks ") + QString::fromStdString(id).section(QLatin1Char('/'), -1);
        for (const std::string &id : page.controller->openAppRows())
            facts << QStringLiteral("opens ") + QString::fromStdString(id).section(QLatin1Char('/'), -1);
        return facts;
    }
};

struct Updates : ShownList {
    struct Page : test::SoftwarePage<test::AppsFixture> {
        test::AppsUpdatesFake fake;
        Page()
        {
            // The fake is a member of this struct, so it is already constructed when the body asks
            // it for dependencies.
            AppsControllerDependencies dependencies = AppsControllerDependencies::forConfiguration(
                fixture.configuration(), HomeLayout::forHome(fixture.home(), ::getuid()), nullptr);
            dependencies.updateDependencies = fake.dependencies();
            open(std::move(dependencies), AppsSection::updates,
                [](const AppsPane &shown) { return shown.updatesPane()->model(); });
        }
    };
    Page page;

    Updates()
    {
        AppsUpdateEntry brewed = test::updateEntry("Brewed", "com.example.brewed");
        // Channel and source kind are set together so that the entry describes one kind of update
        // throughout. The source is dereferenced, so the entry must come with one.
        brewed.channel = AppsUpdateChannel::homebrew;
        brewed.source->kind = AppsUpdateSourceKind::homebrew;
        // The scan's answer is in place before the page is shown, so the list has its row by the
        // time settle() returns.
        page.fake.answerScan(test::scanResult({brewed}));
        page.page->show();
        page.settle();
    }
    QAbstractItemView &view() const override { return *page.page->updatesPane()->list(); }
    QModelIndex row(const std::string &name) const override
    {
        const AppsUpdatesListModel &model = *page.page->updatesPane()->model();
        // Compares the display text of the row, so a lookup works only while the model returns the
        // bare name for that role.
        for (int at = 0; at < model.rowCount(); ++at)
            if (model.index(at).data().toString().toStdString() == name)
                return model.index(at);
        return {};
    }
    QStringList done() const override
    {
        QStringList facts;
        // Without a pending review there are no facts; with one, each plan in it adds its own, so
        // an update to a second application would show as an extra entry.
        if (const auto &review = page.controller->updates().pendingReview())
            for (const auto &plan : review->plans)
                facts << QStringLiteral("reviews ") + QString::fromStdString(plan.entry.application.displayName);
        return facts;
    }
    void settle() const override { page.settle(); }
};

// The harness and the list of revealed paths are declared before the page that uses them, so both
// outlive it. Waiting is left to the base settle(), which is enough here.
struct AITidyUp : ShownList {
    test::AIControllerHarness harness {{test::aiItem("chat", AIToolKind::session, 200)}};
    std::vector<std::string> revealed;
    std::unique_ptr<AIToolPane> page;

    AITidyUp()
    {
        page = std::make_unique<AIToolPane>(*harness.controller,
            AIToolPageServices {.formatBytes = [](std::int64_t bytes) { return QString::number(bytes) + " B"; },
                .reveal = [this](const std::string &path) { revealed.push_back(path); },
                .home = {}},
            [] {});
        page->resize(900, 640);
        page->show();
        // Here the scan is started by hand after the page is shown, and settling afterwards lets
        // the rows arrive before any lookup.
        harness.scan();
        test::settleViews();
    }
    QAbstractItemView &view() const override { return *page->itemsView(); }
    QModelIndex row(const std::string &name) const override
    {
        // Rows are found by full id, not by visible name: "chat" becomes
        // "qv-ai-item-session:/home/someone/chat". The prefix limits this lookup to session items.
        return page->itemsModel().named(QString::fromStdString("qv-ai-item-session:/home/someone/" + name));
    }
    QStringList done() const override
    {
        QStringList facts;
        for (const std::string &id : harness.controller->selectedIDs())
            facts << QStringLiteral("ticks ") + QString::fromStdString(id).section(QLatin1Char('/'), -1);
        for (const std::string &path : revealed)
            facts << QStringLiteral("reveals ") + QString::fromStdString(path).section(QLatin1Char('/'), -1);
        return facts;
    }
};

// The key as the desktop delivers it where focus is; returns once the work the key started
// has ended.
void deliver(const ShownList &shown, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // The key goes to whatever has focus, not to the list as such, so callers must first have
    // moved focus there.
    test::deliverKey(key, modifiers);
    shown.settle();
}

enum class List { startup, uninstall, updates, aiTidyUp };

// Builds a new page on each call, so ticks, pending plans and opened rows from one case can't leak
// into the next.
std::unique_ptr<ShownList> shownList(List list)
{
    switch (list) {
    case List::startup:
        return std::make_unique<Startup>();
    case List::uninstall:
        return std::make_unique<Uninstall>();
    case List::updates:
        return std::make_unique<Updates>();
    case List::aiTidyUp:
        return std::make_unique<AITidyUp>();
    }
    // Reached only by a value outside the enumerators; the switch covers all four.
    return nullptr;
}

// Every card list keeps one contract on the row the arrows chose: Space turns its switch or
// tick box, Return does its main action, the menu key and Shift+F10 open its menu (once).
TEST(CardListKeys, EveryCardListActsOnTheCurrentRow)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    struct Case {
        List list;
        const char *row;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Open menus first, then the facts from done(). An empty list means the key must have no
        // effect.
        QStringList happened;
    };
    // Each open menu is one string with its entries joined by bars, so a menu opened twice would
    // add a second string and fail the comparison.
    const QStringList startupMenu {"menu: Show in Folder | Open startup settings | Remove from startup…"};
    const QStringList uninstallMenu {"menu: Open | Show in Folder"};
    const QStringList updatesMenu {"menu: Show in Folder |  | Ignore | Update"};
    // The cases with an empty outcome matter as much as the others: Ctrl+Space must not act as
    // Space, Space does nothing in the updates list, and Shift+F10 opens no menu in the AI list.
    // Enter on the keypad is a separate key in Qt and carries its own modifier, so it has its own
    // case beside Return.
    const Case cases[] = {
        {List::startup, "Notes", Qt::Key_Space, {}, {"asks to change Notes"}},
        {List::startup, "Notes", Qt::Key_Return, {}, {"asks to change Notes"}},
        {List::startup, "Vendor", Qt::Key_Space, {}, {"opens the startup settings"}},
        {List::startup, "Notes", Qt::Key_F10, Qt::ShiftModifier, startupMenu},
        {List::startup, "Notes", Qt::Key_Menu, {}, startupMenu},
        {List::startup, "Notes", Qt::Key_Space, Qt::ControlModifier, {}},
        {List::uninstall, "Example", Qt::Key_Space, {}, {"ticks Example.app"}},
        {List::uninstall, "Example", Qt::Key_Return, {}, {"opens Example.app"}},
        {List::uninstall, "Example", Qt::Key_F10, Qt::ShiftModifier, uninstallMenu},
        {List::uninstall, "Example", Qt::Key_Menu, {}, uninstallMenu},
        {List::updates, "Brewed", Qt::Key_Return, {}, {"reviews Brewed"}},
        {List::updates, "Brewed", Qt::Key_Enter, Qt::KeypadModifier, {"reviews Brewed"}},
        {List::updates, "Brewed", Qt::Key_Space, {}, {}},
        {List::updates, "Brewed", Qt::Key_F10, Qt::ShiftModifier, updatesMenu},
        {List::updates, "Brewed", Qt::Key_Menu, {}, updatesMenu},
        {List::aiTidyUp, "chat", Qt::Key_Space, {}, {"ticks chat"}},
        {List::aiTidyUp, "chat", Qt::Key_Return, {}, {"reveals chat"}},
        {List::aiTidyUp, "chat", Qt::Key_F10, Qt::ShiftModifier, {}},
    };
    for (const Case &c : cases) {
        const std::unique_ptr<ShownList> shown = shownList(c.list);
        // Names the failing case in messages, for example "Notes, key Shift+F10".
        const std::string where
            = std::string(c.row) + ", key " + QKeySequence(c.key | c.modifiers).toString().toStdString();
        QAbstractItemView &view = shown->view();
        ASSERT_TRUE(test::tabTo(view)) << where << ": Tab never reaches the list";
        const QModelIndex row = shown->row(c.row);
        ASSERT_TRUE(row.isValid()) << where;
        ASSERT_TRUE(test::arrowTo(view, row)) << where;
        // Moving to the row must leave no trace, or the comparison below could credit the key with
        // something the arrows did.
        ASSERT_TRUE(shown->done().isEmpty()) << where << ": the arrows did something";
        deliver(*shown, c.key, c.modifiers);
        // An expectation rather than an assertion, so after a mismatch the menus are still closed
        // and the remaining cases still run.
        EXPECT_EQ(test::openMenus() + shown->done(), c.happened) << where;
        test::closeMenus();
    }
}

// Down walks past the rows in sight: each row it reaches is scrolled into view, and the menu
// key opens that row's menu.
TEST(CardListKeys, DownScrollsTheCurrentRowIntoView)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    Startup shown(30);
    QAbstractItemView &view = shown.view();
    ASSERT_TRUE(test::tabTo(view));
    const QModelIndex last = shown.row("Tool 30");
    ASSERT_TRUE(last.isValid());
    // Guards the test itself: if the last row were visible from the start, the walk would prove
    // nothing about scrolling.
    ASSERT_FALSE(view.viewport()->rect().contains(view.visualRect(last))) << "the rows all fit: nothing to scroll";
    // The bound of 100 is well above the 32 items, so it ends the loop only if Down stops
    // advancing; the assertion after the loop then reports it.
    for (int step = 0; step < 100 && view.currentIndex() != last; ++step) {
        QTest::keyClick(&view, Qt::Key_Down);
        test::settleViews();
        // Measured after settling, in viewport coordinates, and the whole row has to fit: a partly
        // hidden one fails.
        const QRect row = view.visualRect(view.currentIndex());
        ASSERT_TRUE(view.viewport()->rect().contains(row))
            << "row " << view.currentIndex().row() << " at " << row.top() << ".." << row.bottom() << " outside 0.."
            << view.viewport()->height();
    }
    ASSERT_EQ(view.currentIndex(), last);
    deliver(shown, Qt::Key_Menu, {});
    EXPECT_EQ(test::openMenus(), QStringList {"menu: Show in Folder | Open startup settings | Remove from startup…"});
    test::closeMenus();
}

// A click chooses the row and gives the list focus but draws no outline round the row, as a
// click draws no ring round a button; the keys that act on the row show which row that is.
TEST(CardListKeys, AClickChoosesTheRowWithoutItsOutline)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    const struct {
        List list;
        const char *row;
    } cases[]
        = {{List::startup, "Notes"}, {List::uninstall, "Example"}, {List::updates, "Brewed"}, {List::aiTidyUp, "chat"}};
    for (const auto &c : cases) {
        const std::unique_ptr<ShownList> shown = shownList(c.list);
        QAbstractItemView &view = shown->view();
        const QModelIndex row = shown->row(c.row);
        ASSERT_TRUE(row.isValid()) << c.row;
        // On the row's left, away from its switch, tick box and buttons.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(row).topLeft() + QPoint(8, 8));
        shown->settle();
        ASSERT_EQ(QApplication::focusWidget(), &view) << c.row;
        ASSERT_EQ(view.currentIndex(), row) << c.row;
        // One rectangle serves all three pictures, so they differ only in how the row is painted.
        const QRect card = view.visualRect(row);
        const QImage clicked = view.viewport()->grab(card).toImage();
        // Dropping focus leaves the row current and gives the picture of it without an outline,
        // against which both the click and Tab are judged.
        view.clearFocus();
        test::settleViews();
        const QImage unfocused = view.viewport()->grab(card).toImage();
        EXPECT_TRUE(clicked == unfocused) << c.row << ": the click drew an outline round the row";

        ASSERT_TRUE(test::tabTo(view)) << c.row;
        // Focus coming back by Tab must keep the clicked row current, otherwise the outline would
        // be looked for on the wrong card.
        ASSERT_EQ(view.currentIndex(), row) << c.row;
        // The counterpart of the equality above: it shows that an outline does change the pixels,
        // so matching pictures after the click mean something.
        EXPECT_TRUE(view.viewport()->grab(card).toImage() != unfocused) << c.row << ": Tab shows no outline";
    }
}

} // namespace
} // namespace quarnvel
