#pragma once

#include "app/DesktopToolsHooks.h"
#include "app/ShellFeature.h"

#include <functional>

namespace quarnvel {

// The feature controllers as the root model and the delegate use them. Each feature sets
// its own entries when the model builds its controller.
struct AppFeatures {
    ShellFeature clean;
    ShellFeature apps; // with its updates and startup-item panes
    ShellFeature analyze;
    ShellFeature ai;
    ShellFeature optimize;

    struct Optimize {
        std::function<bool()> busy = [] { return false; };
        // Shows the run as stopping and cancels its task, before the quit steps begin.
        std::function<void()> beginStopping = [] {};
        // A run that only reports what would change.
        std::function<void()> startAssessment = [] {};
    } optimizeRun;

    DesktopToolsHooks desktop;

    struct Shortcuts {
        std::function<void()> start = [] {};
        std::function<void()> stop = [] {};
    } shortcuts;

    struct ScreenCleaning {
        std::function<bool()> active = [] { return false; };
        // Starts with the chosen duration and the Wipe Mode shortcut as its stop key.
        std::function<void()> start = [] {};
        std::function<void()> stop = [] {};
    } screenCleaning;

    std::function<void()> cancelDiagnosticsRefresh = [] {};
    // Prepares the diagnostics report and offers the problem-report mail.
    std::function<void()> reportProblem = [] {};
};

} // namespace quarnvel
