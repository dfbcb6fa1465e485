#pragma once

#include "platform/HomeLayout.h"

#include <string>

namespace quarnvel {

// The application's data folder, which holds the activity history and the recovery
// journal. Nothing here creates it: the first save does.
struct SupportFolder {
    SupportFolder() = delete;

    [[nodiscard]] static std::string path(const HomeLayout &layout) { return layout.dataFolder; }
    [[nodiscard]] static std::string activityLog(const HomeLayout &layout) { return path(layout) + "/Activity.json"; }
    [[nodiscard]] static std::string recoveryJournal(const HomeLayout &layout)
    {
        return path(layout) + "/Recovery.json";
    }
};

} // namespace quarnvel
