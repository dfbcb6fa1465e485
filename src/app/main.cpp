#include "app/HelperDispatch.h"
#include "app/HistoryViews.h"
#include "app/PreviewRoot.h"
#include "clean/engine/CleanNativeByteFormatter.h"
#include "foundation/WeekCalendar.h"
#include "foundation/qt/AppPreferences.h"
#include "platform/PropertyListStore.h"
#include "ui/PreviewNavigation.h"
#include "ui/QVFonts.h"
#include "ui/QVStyle.h"
#include "ui/QuickLookPreview.h"
#include "ui/ResourceFiles.h"

#include <QApplication>
#include <QMainWindow>

namespace {

using namespace quarnvel;

// Until the root model exists, the Tools actions that open a sheet open it, unless quitting.
void wireSheetActions(PreviewNavigation &navigation)
{
    ShellHooks &hooks = navigation.hooks();
    hooks.present = [&navigation](ScopeTopic topic) {
        if (!navigation.isQuitting())
            navigation.setScope(topic);
    };
    hooks.perform = [&navigation](MoreAction action) {
        switch (action) {
        case MoreAction::settings:
            navigation.hooks().present(ScopeTopic::settings);
            break;
        case MoreAction::fanAndBattery:
            navigation.hooks().present(ScopeTopic::hardware);
            break;
        case MoreAction::wifiLowLatency:
            navigation.hooks().present(ScopeTopic::wifi);
            break;
        case MoreAction::diagnostics:
            navigation.hooks().present(ScopeTopic::diagnostics);
            break;
        case MoreAction::about:
            navigation.hooks().present(ScopeTopic::about);
            break;
        default:
            break;
        }
    };
}

} // namespace

int main(int argc, char **argv)
{
    // Helpers run as root without the window system: dispatch before Qt exists.
    if (auto code = quarnvel::dispatchHelperCommandLine({argv, static_cast<std::size_t>(argc)}))
        return *code;

    QApplication application(argc, argv);
    QApplication::setApplicationName("Quarnvel");
    QVStyle::install(application);
    QVFonts::registerDisplayFont(ResourceFiles::production());

    PreviewNavigation navigation;
    wireSheetActions(navigation);

    auto *root = new PreviewRoot(navigation);
    const auto layout = HomeLayout::production();
    std::unique_ptr<AppPreferences> preferences;
    if (layout) {
        preferences = std::make_unique<AppPreferences>(std::make_shared<PropertyListStore>(layout->preferencesFile));
        const std::string locale = QLocale().name().toStdString();
        installHistoryViews(*root, navigation,
            {.layout = *layout,
                .trash = TrashLocation::production(*layout),
                .preferences = *preferences,
                .formatBytes =
                    [locale](std::int64_t bytes) {
                        return QString::fromStdString(CleanNativeByteFormatter::string(bytes, locale));
                    },
                .openFolder = desktopFolderOpener(),
                .preview = QuickLookPreview::shared(),
                .dates = &DateTexts::current,
                .calendar = WeekCalendar::current(),
                .clock = systemNow});
    }

    QMainWindow window;
    window.setObjectName("quarnvel-main-window");
    window.setWindowTitle("Quarnvel");
    window.setCentralWidget(root);
    window.setFixedSize(1120, 760);
    window.show();
    return QApplication::exec();
}
