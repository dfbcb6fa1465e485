#pragma once

#include "optimize/engine/QuickFixService.h"
#include "optimize/engine/TuneUpTask.h"

#include <QString>

namespace quarnvel {

// A task or service title as the window shows it alone. A service's title is written as it
// reads inside a sentence ("Refreshing the search index"), so alone it starts with a capital.
template <typename Task> [[nodiscard]] QString shownTitle(Task task)
{
    QString text = QString::fromUtf8(title(task));
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace quarnvel
