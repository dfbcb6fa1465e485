#pragma once

#include "optimize/engine/TuneUpTask.h"

#include <QString>

#include <chrono>

namespace quarnvel {

// What the Optimize page tells about a task beyond its title, before and while it runs.
struct OptimizeTaskNotes {
    OptimizeTaskNotes() = delete;

    // The line under the task's title in the list of what a run does; empty: none.
    [[nodiscard]] static QString beforeRun(TuneUpTask task);
    // Whether the task can run for minutes with nothing to show meanwhile.
    [[nodiscard]] static bool takesMinutes(TuneUpTask task);
    // "Running for 1:23 · can take a few minutes"
    [[nodiscard]] static QString whileRunning(std::chrono::seconds elapsed);
};

} // namespace quarnvel
