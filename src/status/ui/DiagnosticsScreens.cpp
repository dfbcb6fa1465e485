/*
 * Turns each screen Qt reports into its size in device-independent pixels plus its pixel ratio, so
 * a QGuiApplication must exist first.
 */
#include "status/ui/DiagnosticsScreens.h"

#include <QGuiApplication>
#include <QScreen>

namespace quarnvel {

std::vector<DiagnosticsDisplay> diagnosticsScreens()
{
    std::vector<DiagnosticsDisplay> displays;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect frame = screen->geometry();
        displays.push_back({.width = frame.width(), .height = frame.height(), .scale = screen->devicePixelRatio()});
    }
    return displays;
}

} // namespace quarnvel
