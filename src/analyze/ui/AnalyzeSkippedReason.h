#pragma once

#include <QString>

namespace quarnvel {

struct AnalyzeScanIssue;

// Why a folder was skipped or counted only in part, as the skipped folders sheet says it: a
// limit the walk met is named with its number, and a whole-disk scan's share of it with the
// top-level folder it was for; any other reason reads as FriendlyMessage words it.
[[nodiscard]] QString analyzeSkippedReason(const AnalyzeScanIssue &issue);

} // namespace quarnvel
