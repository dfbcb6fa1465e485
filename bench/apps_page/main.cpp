// Times the Software page's main-thread work: filtering and sorting 2,000 applications and
// rebuilding the list on each keystroke of a search (target under 5 ms), and painting the
// list of 1,000 open cards with 20 related rows each while it scrolls (target: no frame
// over 16 ms). Synthetic data; nothing on disk is read.
//
//   QT_QPA_PLATFORM=offscreen apps_page

#include "apps/controller/AppsController.h"
#include "apps/ui/AppsListDelegate.h"
#include "apps/ui/AppsListModel.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "ui/QuickLookPreview.h"

#include <QApplication>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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

double milliseconds(Timer::duration elapsed)
{
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    AppsConfiguration configuration;
    configuration.home = "/nonexistent";
    configuration.fixtureRoot = "/nonexistent/QuarnvelAppsFixture-bench";
    AppOperationCoordinator operations;
    AppsController controller(operations,
        AppsControllerDependencies::forConfiguration(
            configuration, HomeLayout::forHome("/nonexistent", 1000), nullptr));
    AppsListModel model(controller);

    // Keystrokes: a search typed letter by letter under each sort key.
    AppsInventoryResult inventory;
    inventory.apps = applications(2000);
    const char *const query = "zeta 1";
    std::vector<double> keystrokes;
    for (int round = 0; round < 3; ++round) {
        for (AppsSort sort : allAppsSorts()) {
            for (std::size_t typed = 0; typed <= std::strlen(query); ++typed) {
                const auto start = Timer::now();
                AppsListModel::Content content;
                content.apps = inventory.filtered(std::string(query, typed), sort, typed % 2 == 0);
                content.peers = inventory.apps;
                model.show(content);
                // The first round fills the display-name cache, as the first drawing does.
                if (round > 0)
                    keystrokes.push_back(milliseconds(Timer::now() - start));
            }
        }
    }
    std::printf("keystroke over 2,000 apps (filter, sort, rebuild the list): median %.2f ms, max %.2f ms\n",
        median(keystrokes), *std::ranges::max_element(keystrokes));

    // Scrolling 1,000 open cards of 20 related rows.
    AppsListModel::Content content;
    content.apps = applications(1000);
    content.peers = content.apps;
    for (const AppsApplication &app : content.apps) {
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
    QuickLookPreview preview([] {});
    const AppsPageServices services {.formatBytes = [](std::int64_t bytes) { return QString::number(bytes) + " B"; },
        .reveal = [](const std::string &) {},
        .open = [](const std::string &) {},
        .preview = preview,
        .relativeDate = [](Date) { return std::string("3 weeks ago"); }};
    QTreeView view;
    AppsListDelegate delegate(controller, model, services);
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.setHeaderHidden(true);
    view.setRootIsDecorated(false);
    view.setIndentation(0);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.resize(988, 560);
    const auto built = Timer::now();
    model.show(content);
    view.expandAll();
    view.show();
    QApplication::processEvents();
    std::printf(
        "list of 1,000 open cards (21,000 rows) built and laid out in %.1f ms\n", milliseconds(Timer::now() - built));

    std::vector<double> frames;
    QScrollBar *bar = view.verticalScrollBar();
    view.viewport()->repaint(); // the first frame builds the glyph and icon caches
    for (int value = 0; value <= bar->maximum(); value += 240) {
        const auto start = Timer::now();
        bar->setValue(value);
        view.viewport()->repaint();
        frames.push_back(milliseconds(Timer::now() - start));
    }
    std::printf("scrolling %zu frames of 240 px: median %.2f ms, max %.2f ms\n", frames.size(), median(frames),
        *std::ranges::max_element(frames));
    return 0;
}
