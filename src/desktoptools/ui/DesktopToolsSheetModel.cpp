/*
 * Binds the sheet's set of callbacks to one controller, so the sheet can work without knowing the
 * controller's type.
 */
#include "desktoptools/ui/DesktopToolsSheetModel.h"

#include "desktoptools/controller/DesktopToolsController.h"

namespace quarnvel {

DesktopToolsSheetModel DesktopToolsSheetModel::of(DesktopToolsController &controller)
{
    // The callbacks copy this pointer, not the controller, so the controller has to outlive the
    // model and its copies.
    DesktopToolsController *tools = &controller;
    return {.state = [tools]() -> const DesktopToolsControllerState & { return tools->state(); },
        .busy = [tools] { return tools->busy(); },
        .installing = [tools] { return tools->installing(); },
        .subscribe =
            [tools](QObject *receiver, std::function<void()> update) {
                // Passing receiver as the context object makes Qt drop the connection when
                // receiver is destroyed, so update cannot run on a dead sheet.
                QObject::connect(tools, &DesktopToolsController::changed, receiver, std::move(update));
            },
        .refresh = [tools] { tools->refresh(); },
        .installHelper = [tools] { tools->installHelper(); },
        .cancelInstall = [tools] { tools->cancelInstall(); },
        .requestHelperRemoval = [tools] { tools->requestHelperRemoval(); },
        .cancelHelperRemoval = [tools] { tools->cancelHelperRemoval(); },
        .confirmHelperRemoval = [tools] { tools->confirmHelperRemoval(); },
        .setKeepAwake = [tools](bool on, KeepAwakeMode mode) { tools->setKeepAwake(on, mode); },
        .setWiFiLowLatency = [tools](bool on) { tools->setWiFiLowLatency(on); },
        .clearWifiNotice = [tools] { tools->clearWifiNotice(); },
        .setFan = [tools](DesktopFanMode mode, bool endAfterCooling) { tools->setFan(mode, endAfterCooling); },
        .setBattery = [tools](DesktopBatteryMode mode) { tools->setBattery(mode); },
        .turnEverythingOff = [tools] { (void)tools->stopAndRestore(); }};
}

} // namespace quarnvel
