#pragma once

#include "foundation/qt/PlatformText.h"
#include "optimize/engine/QuickFixService.h"
#include "optimize/engine/TuneUpTask.h"

#include <QString>

namespace quarnvel {

// Task and service titles as the window shows them: in the platform's words.
template <typename Task> [[nodiscard]] QString shownTitle(Task task)
{
    return platformText(QString::fromUtf8(title(task)));
}

} // namespace quarnvel
