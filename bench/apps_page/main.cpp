// Times the Software page's main-thread work in the page itself: a search typed into its
// field over 2,000 applications, each keystroke filtering, sorting and rebuilding the list
// (target under 5 ms), the Updates rows re-derived for each keystroke over 2,000 update entries
// of two shapes (target under 5 ms), and painting its list of 1,000 open cards with 20 related rows each
// while it scrolls (target: no frame over 16 ms). Synthetic data: the applications come
// from a saved list in a temporary folder, as at start-up; no application folder is read.
// Then the Startup section over 2,000 startup items, of a regular and of a varied shape:
// a search typed letter by letter and each filter chosen (target under 5 ms each), and its
// list scrolled (target: no frame over 16 ms). Last the Updates section over 1,000 update
// rows of both shapes: a search typed into the page's field, the rows rebuilt, laid out and
// drawn (target under 5 ms), and its list scrolled (target: no frame over 16 ms).
//
//   QT_QPA_PLATFORM=offscreen apps_page

#include "apps/controller/AppsController.h"
#include "apps/ui/AppsListModel.h"
#include "apps/ui/AppsPane.h"
#include "apps/ui/AppsStartupListModel.h"
#include "apps/ui/AppsStartupPane.h"
#include "apps/ui/AppsUninstallPane.h"
#include "apps/ui/AppsUpdatesListModel.h"
#include "apps/ui/AppsUpdatesPane.h"
#include "foundation/DateTexts.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/FileTexts.h"
#include "ui/QuickLookPreview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>

namespace {

using namespace quarnvel;
using Timer = std::chrono::steady_clock;

const char *const words[] = {"Photo", "Note", "Mail", "Code", "Music", "Map", "Chess", "Terminal", "Zeta", "Draw"};

std::vector<AppsApplication> applications(std::size_t count)
{
    std::mt19937_64 random(7);
    std::vector<AppsApplication> apps;
    for (std::size_t i = 0; i < count; ++i) {
        AppsApplication app;
        const std::string name = std::string(words[i % std::size(words)]) + " " + std::to_string(i);
        app.id = app.url = "/nonexistent/Applications/" + name + ".app";
        app.displayName = name;
        app.searchNames = {name};
        app.bundleID = "com.example.app" + std::to_string(i);
        app.version = "1." + std::to_string(i % 10);
        app.size.allocatedBytes = static_cast<std::int64_t>(random() % 2'000'000'000);
        app.size.state = AppsMeasurementState::complete;
        if (i % 3 != 0)
            app.lastUsed = Date {} + std::chrono::seconds(1'700'000'000 + static_cast<long>(random() % 50'000'000));
        app.installedAt = Date {} + std::chrono::seconds(1'600'000'000 + static_cast<long>(random() % 50'000'000));
        apps.push_back(std::move(app));
    }
    return apps;
}

// Regular: names of one pattern spread evenly over the groups. Varied: most items in one
// group, long, accented and non-UTF-8 names, some without a file, some of an application,
// running or failed, as a real session's list is.
std::vector<AppsStartupItem> startupItems(std::size_t count, bool varied)
{
    std::mt19937_64 random(11);
    std::vector<AppsStartupItem> items;
    for (std::size_t i = 0; i < count; ++i) {
        AppsStartupItem item;
        std::string name = std::string(words[i % std::size(words)]) + " agent " + std::to_string(i);
        item.group = allAppsStartupGroups[i % allAppsStartupGroups.size()];
        item.status = i % 2 ? AppsStartupStatus::enabled : AppsStartupStatus::disabled;
        item.kind = AppsStartupKind::launchAgent;
        item.canToggle = item.canRemove = true;
        if (varied) {
            const auto roll = random() % 100;
            item.group = roll < 70 ? AppsStartupGroup::backgroundServices
                : roll < 90        ? AppsStartupGroup::loginItems
                : roll < 98        ? AppsStartupGroup::backgroundApps
                                   : AppsStartupGroup::settings;
            if (i % 17 == 0)
                name += " " + std::string(180, 'x');
            if (i % 13 == 0)
                name = "Ünïcødé Sýnc " + std::to_string(i);
            if (i % 29 == 0)
                name += "\xff\xfe";
            if (i % 4 == 0)
                item.associatedAppURL = "/nonexistent/Applications/" + name + ".app";
            if (i % 10 == 0)
                item.runningPID = static_cast<std::int32_t>(1000 + i);
            if (i % 20 == 0)
                item.lastExitCode = 78;
            if (i % 7 == 0)
                item.keepReason = "Security or device software";
            item.canToggle = i % 5 != 0;
        }
        item.displayName = name;
        item.label = "com.example.agent" + std::to_string(i);
        if (!varied || i % 3 != 0)
            item.url = "/nonexistent/Library/LaunchAgents/" + *item.label + ".plist";
        item.id = item.url ? "launchd:" + *item.url : "background:" + *item.label;
        items.push_back(std::move(item));
    }
    return items;
}

double milliseconds(Timer::duration elapsed)
{
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

void report(const char *what, const std::vector<double> &values)
{
    std::printf("%s: median %.2f ms, max %.2f ms\n", what, median(values), *std::ranges::max_element(values));
    std::fflush(stdout);
}

// Update rows for the applications. Regular: every entry available with a source, bundles of
// 30 files. Varied: every status, shared and missing identifiers, accented and long names, extra
// search names, and skewed bundles (one in 50 of 5,000 files, the rest of 3 to 300): each entry
// carries its bundle's captured records, as a real check's entries do.
std::vector<AppsUpdateEntry> updateEntries(const std::vector<AppsApplication> &apps, bool varied)
{
    const AppsUpdateCheckStatus statuses[] = {AppsUpdateCheckStatus::available, AppsUpdateCheckStatus::upToDate,
        AppsUpdateCheckStatus::unknown, AppsUpdateCheckStatus::failed};
    std::vector<AppsUpdateEntry> entries;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        AppsUpdateEntry entry;
        entry.application = apps[i];
        entry.id = entry.application.id;
        entry.status = AppsUpdateCheckStatus::available;
        entry.installedVersion = entry.application.version;
        entry.availableVersion = "9.0";
        entry.source = AppsUpdateSource {};
        entry.source->kind = AppsUpdateSourceKind::sparkle;
        AppsApplication &app = entry.application;
        const std::size_t files = !varied ? 30 : (i % 50 == 0 ? 5000 : 3 + (i * 37) % 298);
        for (std::size_t file = 0; file < files; ++file) {
            AppsFileRecord &record = app.snapshot.records.emplace_back();
            record.relativePath
                = file == 0 ? std::string() : "Contents/Resources/part-" + std::to_string(file) + ".dat";
            record.inode = file + 1;
        }
        app.snapshot.isComplete = true;
        if (varied) {
            entry.status = statuses[i % std::size(statuses)];
            if (i % 7 == 0)
                app.bundleID = "com.example.shared" + std::to_string(i % 5);
            if (i % 11 == 0)
                app.bundleID.reset();
            if (i % 5 == 0)
                app.displayName = "Élan Zéta " + app.displayName;
            if (i % 13 == 0)
                app.displayName += std::string(200, 'x');
            app.searchNames.push_back("Helper " + std::to_string(i * 31) + " für Café");
            if (i % 9 == 0)
                entry.source.reset();
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Searches typed and erased letter by letter under every sort and three filters; the first of
// three rounds warms up.
std::vector<double> updateKeystrokes(AppsUpdatesController &updates, const std::string &query)
{
    const AppsUpdateFilter filters[] = {AppsUpdateFilter::all, AppsUpdateFilter::outdated, AppsUpdateFilter::external};
    const AppsSort sorts[] = {AppsSort::name, AppsSort::size, AppsSort::lastUsed, AppsSort::installedAt};
    std::vector<double> times;
    for (int round = 0; round < 3; ++round) {
        for (const AppsSort sort : sorts) {
            if (updates.sort() != sort)
                updates.changeSort(sort);
            for (const AppsUpdateFilter filter : filters) {
                updates.setFilter(filter);
                for (std::size_t typed = 1; typed <= 2 * query.size(); ++typed) {
                    const std::size_t length = typed <= query.size() ? typed : 2 * query.size() - typed;
                    const auto start = Timer::now();
                    updates.setQuery(query.substr(0, length));
                    if (round > 0)
                        times.push_back(milliseconds(Timer::now() - start));
                }
            }
        }
    }
    return times;
}

// Frames of a list scrolled 240 px at a time, after one frame that fills the caches.
std::vector<double> scrollFrames(QAbstractItemView &list)
{
    std::vector<double> frames;
    QScrollBar *bar = list.verticalScrollBar();
    list.viewport()->repaint();
    for (int value = 0; value <= bar->maximum(); value += 240) {
        const auto start = Timer::now();
        bar->setValue(value);
        list.viewport()->repaint();
        frames.push_back(milliseconds(Timer::now() - start));
    }
    return frames;
}

void settle(const QFuture<void> &work)
{
    while (!work.isFinished())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QApplication::processEvents();
}

void press(QWidget &field, Qt::Key key, const QString &text)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&field, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&field, &up);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QTemporaryDir folder;
    AppsConfiguration configuration;
    configuration.home = "/nonexistent";
    configuration.fixtureRoot = "/nonexistent/QuarnvelAppsFixture-bench";
    AppsControllerDependencies dependencies = AppsControllerDependencies::forConfiguration(
        configuration, HomeLayout::forHome("/nonexistent", 1000), nullptr);
    dependencies.inventoryCache = AppsInventoryCache((folder.path() + "/AppsInventory.json").toStdString());
    AppsInventoryResult saved;
    saved.apps = applications(2000);
    dependencies.inventoryCache->save(saved, configuration.namespaceIdentity());

    // The update check answers at once with rows made from the saved list.
    auto updateRows = std::make_shared<std::vector<AppsUpdateEntry>>();
    const AppsUpdatesDependencies updateWork {
        [](std::stop_token) -> AppsUpdateResult<AppsInventoryResult> { return AppsInventoryResult {}; },
        [updateRows](const AppsInventoryResult &, const AppsUpdateProgressCallback &,
            std::stop_token) -> AppsUpdateResult<AppsUpdateScanResult> {
            AppsUpdateScanResult result;
            result.entries = *updateRows;
            return result;
        },
        {}, {}, {}};
    dependencies.updateDependencies = updateWork;

    // The startup scan answers with the shape under measurement.
    auto shape = std::make_shared<std::pair<std::mutex, std::vector<AppsStartupItem>>>();
    dependencies.startup = AppsStartupDependencies {};
    dependencies.startup->inventory
        = [](std::stop_token) { return AppsResult<AppsInventoryResult>(AppsInventoryResult {}); };
    dependencies.startup->scan = [shape](const std::vector<AppsApplication> &, const AppsStartup::Progress &,
                                     std::stop_token) -> AppsResult<AppsStartupScanResult> {
        std::lock_guard guard(shape->first);
        AppsStartupScanResult result;
        result.items = shape->second;
        result.backgroundAccess = AppsStartupBackgroundAccess::available();
        return result;
    };

    AppOperationCoordinator operations;
    AppsController controller(operations, std::move(dependencies));
    QuickLookPreview preview([] {});
    const DateTexts dates("en_US", "UTC");
    auto page = std::make_unique<AppsPane>(controller,
        AppsPageServices {
            .formatBytes = [](std::int64_t bytes) { return FileTexts::byteFormatter().string(bytes); },
            .reveal = [](const std::string &) {},
            .open = [](const std::string &) {},
            .preview = preview,
            .relativeDate = [&dates](Date date) { return dates.relative(date, systemNow()); }});
    page->resize(988, 720);
    // Showing the page loads the saved list and starts a scan, which is stopped: the
    // synthetic list stays.
    page->show();
    settle(controller.stopAndWait());
    controller.clearErrorMessage();
    QApplication::processEvents();
    if (controller.apps().size() != 2000) {
        std::fprintf(stderr, "the saved list did not load\n");
        return 1;
    }

    // Keystrokes: a search typed letter by letter and erased again under each sort key.
    page->findChild<QAbstractButton *>("qv-software-search")->click();
    auto *field = page->findChild<QLineEdit *>("qv-software-search-field");
    const QString query = QStringLiteral("zeta 1");
    const char *const sorts[]
        = {"qv-software-sort-name", "qv-software-sort-size", "qv-software-sort-lastused", "qv-software-sort-installed"};
    std::vector<double> keystrokes;
    std::vector<double> drawn;
    for (int round = 0; round < 3; ++round) {
        for (const char *sort : sorts) {
            page->findChild<QAbstractButton *>(sort)->click();
            QApplication::processEvents();
            for (int typed = 0; typed < 2 * query.size(); ++typed) {
                const bool typing = typed < query.size();
                const auto start = Timer::now();
                press(*field, typing ? Qt::Key_A : Qt::Key_Backspace, typing ? query.mid(typed, 1) : QString());
                const auto handled = Timer::now();
                QApplication::processEvents();
                // The first round fills the display-name cache, as the first drawing does.
                if (round > 0) {
                    keystrokes.push_back(milliseconds(handled - start));
                    drawn.push_back(milliseconds(Timer::now() - start));
                }
            }
        }
    }
    report("keystroke over 2,000 apps (filter, sort, rebuild the list)", keystrokes);
    report("the same with the list laid out and drawn", drawn);

    // The Updates rows: each keystroke re-filters, re-searches and re-sorts every entry. Measured
    // in the page's own updates controller, whose every change also reloads the Uninstall list,
    // and in a controller of its own, which only derives the rows.
    AppsUpdatesController alone(operations, configuration, {}, nullptr, updateWork);
    for (const bool varied : {false, true}) {
        *updateRows = updateEntries(saved.apps, varied);
        for (AppsUpdatesController *updates : {&controller.updates(), &alone}) {
            updates->refresh(*controller.inventory());
            while (updates->checking())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
            if (!updates->result() || updates->result()->entries.size() != 2000) {
                std::fprintf(stderr, "the update rows did not load\n");
                return 1;
            }
            char what[128];
            std::snprintf(what, sizeof what, "update rows per keystroke over 2,000 entries, %s, %s",
                varied ? "varied" : "regular", updates == &alone ? "controller alone" : "in the page");
            // Folded, "zeta" also finds the varied shape's "Élan Zéta" names.
            report(what, updateKeystrokes(*updates, "zeta 1"));
        }
    }

    // Scrolling 1,000 open cards of 20 related rows, laid out as the page lays out a
    // controller's list.
    const std::vector<AppsApplication> peers = applications(1000);
    AppsListModel::Content content;
    content.apps = peers;
    content.peers = peers;
    for (const AppsApplication &app : peers) {
        AppsAssociatedResult result;
        result.appID = app.id;
        for (int i = 0; i < 20; ++i) {
            AppsAssociatedItem item;
            item.id = item.url = "/nonexistent/Library/Caches/" + *app.bundleID + "/part-" + std::to_string(i);
            item.displayName = "part-" + std::to_string(i);
            item.kind = AppsAssociatedKind::cache;
            item.size.allocatedBytes = 4096 * (i + 1);
            item.allowsRemoval = true;
            result.items.push_back(std::move(item));
        }
        content.associations.emplace(app.id, std::move(result));
        content.openAppRows.insert(app.id);
    }
    AppsListModel &model = *page->uninstallPane()->model();
    QListView &view = *page->uninstallPane()->list();
    const auto built = Timer::now();
    model.show(std::move(content));
    QApplication::processEvents();
    std::printf(
        "list of 1,000 open cards (21,000 rows) built and laid out in %.1f ms\n", milliseconds(Timer::now() - built));
    std::fflush(stdout);

    const std::vector<double> frames = scrollFrames(view);
    char what[64];
    std::snprintf(what, sizeof what, "scrolling %zu frames of 240 px", frames.size());
    report(what, frames);

    // The Startup section, once per shape.
    {
        std::lock_guard guard(shape->first);
        shape->second = startupItems(2000, false);
    }
    controller.setSection(AppsSection::startup);
    QApplication::processEvents();
    page->findChild<QAbstractButton *>("qv-software-search")->click();
    AppsStartupController &startup = controller.startup();
    const QString startupQuery = QStringLiteral("agent 19");
    for (const bool varied : {false, true}) {
        const char *shapeName = varied ? "varied" : "regular";
        {
            std::lock_guard guard(shape->first);
            shape->second = startupItems(2000, varied);
        }
        startup.setQuery({});
        startup.setFilter(AppsStartupFilter::all);
        // The section's first showing scans already; this waits for it, then scans the shape.
        for (int scan = 0; scan < 2; ++scan) {
            while (startup.isBusy())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
            startup.refresh(AppsInventoryResult {});
        }
        while (startup.isBusy())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        QApplication::processEvents();
        if (!startup.result() || startup.result()->items.size() != 2000) {
            std::fprintf(stderr, "the startup list did not load\n");
            return 1;
        }
        std::vector<double> typed;
        for (int round = 0; round < 4; ++round) {
            for (int key = 0; key < 2 * startupQuery.size(); ++key) {
                const bool typing = key < startupQuery.size();
                const auto start = Timer::now();
                press(*field, typing ? Qt::Key_A : Qt::Key_Backspace, typing ? startupQuery.mid(key, 1) : QString());
                QApplication::processEvents();
                if (round > 0)
                    typed.push_back(milliseconds(Timer::now() - start));
            }
        }
        char line[128];
        std::snprintf(line, sizeof line, "startup keystroke over 2,000 items, %s, laid out and drawn", shapeName);
        report(line, typed);
        std::vector<double> filtered;
        for (int round = 0; round < 4; ++round) {
            for (AppsStartupFilter filter : allAppsStartupFilters) {
                const auto start = Timer::now();
                startup.setFilter(filter);
                QApplication::processEvents();
                filtered.push_back(milliseconds(Timer::now() - start));
            }
        }
        startup.setFilter(AppsStartupFilter::all);
        std::snprintf(line, sizeof line, "startup filter over 2,000 items, %s, laid out and drawn", shapeName);
        report(line, filtered);

        QApplication::processEvents();
        const std::vector<double> scrolled = scrollFrames(*page->startupPane()->list());
        std::snprintf(
            line, sizeof line, "startup list, %s, scrolling %zu frames of 240 px", shapeName, scrolled.size());
        report(line, scrolled);
    }

    // The Updates section over 1,000 rows of each shape: keystrokes in the page's field, each
    // re-deriving the rows and rebuilding, laying out and drawing the list, then scrolling.
    controller.setSection(AppsSection::updates);
    QApplication::processEvents();
    AppsUpdatesController &updates = controller.updates();
    const std::vector<AppsApplication> thousand(saved.apps.begin(), saved.apps.begin() + 1000);
    for (const bool varied : {false, true}) {
        const char *shapeName = varied ? "varied" : "regular";
        *updateRows = updateEntries(thousand, varied);
        updates.setQuery({});
        updates.setFilter(AppsUpdateFilter::all);
        updates.refresh(*controller.inventory());
        while (updates.checking())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        QApplication::processEvents();
        if (!updates.result() || updates.result()->entries.size() != 1000) {
            std::fprintf(stderr, "the update rows did not load\n");
            return 1;
        }
        std::vector<double> typed;
        for (int round = 0; round < 4; ++round) {
            for (const char *sort : sorts) {
                page->findChild<QAbstractButton *>(sort)->click();
                QApplication::processEvents();
                for (int key = 0; key < 2 * query.size(); ++key) {
                    const bool typing = key < query.size();
                    const auto start = Timer::now();
                    press(*field, typing ? Qt::Key_A : Qt::Key_Backspace, typing ? query.mid(key, 1) : QString());
                    QApplication::processEvents();
                    if (round > 0)
                        typed.push_back(milliseconds(Timer::now() - start));
                }
            }
        }
        char line[128];
        std::snprintf(
            line, sizeof line, "updates keystroke over 1,000 rows, %s, rebuilt, laid out and drawn", shapeName);
        report(line, typed);
        QApplication::processEvents();
        const std::vector<double> scrolled = scrollFrames(*page->updatesPane()->list());
        std::snprintf(line, sizeof line, "updates list, %s, %d rows, scrolling %zu frames of 240 px", shapeName,
            page->updatesPane()->model()->rowCount(), scrolled.size());
        report(line, scrolled);
    }

    const auto closing = Timer::now();
    page.reset();
    std::printf("page with the open list destroyed in %.1f ms\n", milliseconds(Timer::now() - closing));
    return 0;
}
