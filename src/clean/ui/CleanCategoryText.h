#pragma once

#include "clean/engine/CleanKinds.h"

#include <QString>

namespace quarnvel {

// The words the Clean views use for a category.
struct CleanCategoryText {
    CleanCategoryText() = delete;

    [[nodiscard]] static QString title(CleanCategory category);
    [[nodiscard]] static QString description(CleanCategory category);
};

} // namespace quarnvel
