#pragma once

#include "analyze/engine/AnalyzeModel.h"

#include <QColor>
#include <QString>

#include <set>
#include <string>

namespace quarnvel {

// The Analyze page's secondary colour and the byte texts of one entry.
namespace AnalyzeViewStyle {

[[nodiscard]] QColor secondary();
// "Unavailable" without an identity record, "About " for an estimate, "+" for a lower bound.
[[nodiscard]] QString bytes(const AnalyzeEntry &entry);
// The byte text, or "Sizing…" while the entry is still being measured.
[[nodiscard]] QString sizingBytes(const AnalyzeEntry &entry, const std::set<std::string> &sizingIDs);

} // namespace AnalyzeViewStyle

} // namespace quarnvel
