#pragma once

#include "clean/engine/CleanItem.h"
#include "foundation/Uuid.h"

#include <memory>
#include <vector>

namespace quarnvel {

struct CleanSystemRemovalRequest; // defined with the System-files feature

// The System Data part of a plan; the Clean side reads the entries' items only.
struct CleanSystemRemovalPlan {
    struct Entry {
        CleanItem item;
        std::shared_ptr<const CleanSystemRemovalRequest> request; // source and expected snapshot
    };

    Uuid id;
    Uuid scanID;
    std::vector<Entry> entries;
};

} // namespace quarnvel
