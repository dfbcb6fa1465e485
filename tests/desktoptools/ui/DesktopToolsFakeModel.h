/*
 * Stands in for the desktop tools behind a sheet, with no helper and no hardware. The test puts a
 * state in through show(), which runs the subscribed updates; the sheet then reads state, busy and
 * installing back through the model. Requests travel the other way and end up as words in calls,
 * in the order they were made. The model's functions hold a pointer to this object, so it must
 * stay in place and outlive the sheet.
 */
#pragma once

#include "desktoptools/ui/DesktopToolsSheetModel.h"
#include "support/qt/ViewQueries.h"

#include <QObject>
#include <QPointer>

#include <string>
#include <utility>
#include <vector>

namespace quarnvel::test {

// The desktop tools as a sheet sees them: a state the test sets and publishes, and a log of
// every request, one word each.
struct FakeDesktopTools {
    DesktopToolsControllerState state;
    bool busy = false;
    bool installing = false;
    std::vector<std::string> calls;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> listeners;

    void publish()
    {
        // A destroyed receiver leaves a null QPointer, and its update is skipped because it may
        // refer to the dead object. An update must not subscribe, as growing the vector would
        // invalidate this loop.
        for (auto &[receiver, update] : listeners) {
            if (receiver)
                update();
        }
    }
    // Publishes a new state and lets the views settle.
    void show(DesktopToolsControllerState next, bool isBusy = false)
    {
        state = std::move(next);
        busy = isBusy;
        publish();
        settleViews();
    }

    DesktopToolsSheetModel model()
    {
        const auto log = [this](std::string call) { return [this, call] { calls.push_back(call); }; };
        return {.state = [this]() -> const DesktopToolsControllerState & { return state; },
            .busy = [this] { return busy; },
            .installing = [this] { return installing; },
            .subscribe = [this](QObject *receiver,
                             std::function<void()> update) { listeners.emplace_back(receiver, std::move(update)); },
            .refresh = log("refresh"),
            .installHelper = log("install"),
            .cancelInstall = log("cancelInstall"),
            .requestHelperRemoval = log("requestRemoval"),
            .cancelHelperRemoval =
                [this] {
                    // Unlike the other requests, this one also changes the state: it clears the
                    // flag and publishes, so the confirmation can close.
                    calls.push_back("cancelRemoval");
                    state.helperRemovalPending = false;
                    publish();
                },
            .confirmHelperRemoval = log("confirmRemoval"),
            .setKeepAwake =
                [this](bool on, KeepAwakeMode mode) {
                    calls.push_back(
                        std::string(on ? "awakeOn:" : "awakeOff:") + std::to_string(static_cast<int>(mode)));
                },
            .setWiFiLowLatency = [this](bool on) { calls.push_back(on ? "wifiOn" : "wifiOff"); },
            .clearWifiNotice = log("clearNotice"),
            .setFan
            = [this](DesktopFanMode mode,
                  bool end) { calls.push_back("fan:" + std::string(toString(mode)) + (end ? ":release" : "")); },
            .setBattery
            = [this](DesktopBatteryMode mode) { calls.push_back("battery:" + std::string(toString(mode))); },
            .turnEverythingOff = log("turnOff")};
    }
};

} // namespace quarnvel::test
