#pragma once

#include <string_view>

namespace quarnvel {

// The Clean page's state; the review list shows in review, the landing in every other phase.
enum class CleanPhase { idle, scanning, summary, review, removing, finished, failed };

[[nodiscard]] std::string_view toString(CleanPhase phase);

} // namespace quarnvel
