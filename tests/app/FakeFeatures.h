#pragma once

#include "app/PreviewModel.h"
#include "platform/HomeLayout.h"
#include "support/TemporaryFolder.h"

#include <QCoreApplication>

#include <string>
#include <unistd.h>
#include <vector>

namespace quarnvel::test {

// Desktop tools whose state a test sets and whose calls it reads back.
struct FakeDesktop {
    bool awakeActive = false;
    bool wifiLowLatency = false;
    bool helperInstalled = false;
    bool helperRemovalPending = false;
    bool busy = false;
    bool fanAutomatic = true;
    std::vector<std::string> calls;

    void install(DesktopToolsHooks &hooks)
    {
        hooks.awakeActive = [this] { return awakeActive; };
        hooks.wifiLowLatency = [this] { return wifiLowLatency; };
        hooks.helperInstalled = [this] { return helperInstalled; };
        hooks.helperRemovalPending = [this] { return helperRemovalPending; };
        hooks.busy = [this] { return busy; };
        hooks.fanAutomatic = [this] { return fanAutomatic; };
        hooks.setKeepAwake = [this](bool on, KeepAwakeMode mode) {
            calls.push_back(std::string("keepAwake ") + (on ? "on " : "off ") + std::string(toString(mode)));
        };
        hooks.setWiFiLowLatency = [this](bool on) { calls.push_back(on ? "wifi on" : "wifi off"); };
        hooks.clearWifiNotice = [this] { calls.push_back("clear notice"); };
        hooks.setFan = [this](bool cool, bool endAfterCooling) {
            calls.push_back(std::string(cool ? "fan cool" : "fan auto") + (endAfterCooling ? " release" : " hold"));
        };
    }
};

// A root model over a temporary home folder.
class ModelFixture {
public:
    ModelFixture()
        : layout(HomeLayout::forHome(folder.path(), ::getuid(), folder / "run"))
        , model(layout)
    {
        desktop.install(model.features().desktop);
        model.setRevealWindow([this] { ++reveals; });
    }

    TemporaryFolder folder;
    HomeLayout layout;
    PreviewModel model;
    FakeDesktop desktop;
    int reveals = 0;
};

// Runs what the event loop holds; every step of these tests is a posted event, so a
// bounded number of rounds settles them without waiting on time.
inline void settle()
{
    for (int round = 0; round < 50; ++round)
        QCoreApplication::processEvents();
}

} // namespace quarnvel::test
