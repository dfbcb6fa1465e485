#pragma once

#include "foundation/EnumNames.h"

namespace quarnvel {

// How removed caches go: deleted at once or moved to the Trash. A setting of its own, read
// by every feature that removes caches.
enum class CacheRemovalMode { permanent, trash };

template <> struct StoredNames<CacheRemovalMode> {
    static constexpr EnumNames<CacheRemovalMode, 2> names {{
        {CacheRemovalMode::permanent, "permanent"},
        {CacheRemovalMode::trash, "trash"},
    }};
};

} // namespace quarnvel
