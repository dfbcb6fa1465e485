#pragma once

#include "foundation/Uuid.h"

#include <set>
#include <string>

namespace quarnvel {

// An opened aggregate: the list and the treemap show only its members.
struct AnalyzePresentationGroup {
    Uuid id;
    std::string title;
    std::set<std::string> memberIDs;

    bool operator==(const AnalyzePresentationGroup &) const = default;
};

} // namespace quarnvel
