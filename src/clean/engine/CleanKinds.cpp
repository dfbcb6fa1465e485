/*
 * Hands out allCases for the categories as a span.
 */
#include "clean/engine/CleanKinds.h"

namespace quarnvel {

std::span<const CleanCategory> allCleanCategories()
{
    return allCases<CleanCategory>;
}

} // namespace quarnvel
