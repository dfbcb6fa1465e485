#pragma once

#include "analyze/engine/AnalyzeEnums.h"

#include <optional>
#include <string>

namespace quarnvel {

enum class AnalyzeTreemapLabelTone { standard, strong };

// An sRGB colour, components in 0...1.
struct AnalyzeTreemapRGBA {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    bool operator==(const AnalyzeTreemapRGBA &) const = default;
};

// The drawing rules of one tile, shared by the layout and the page's treemap canvas.
namespace AnalyzeTreemapPresentation {

[[nodiscard]] AnalyzeTreemapLabelTone textTone(AnalyzeKind kind, bool isAggregate, std::optional<int> colorIndex);
[[nodiscard]] std::string assetName(AnalyzeKind kind, bool isGenericOther);
// Darkens a colour towards dark brown until its luminance is at most 0.25.
[[nodiscard]] AnalyzeTreemapRGBA cappedLuminance(const AnalyzeTreemapRGBA &color);
[[nodiscard]] AnalyzeTreemapRGBA adjustedColor(const AnalyzeTreemapRGBA &color);
[[nodiscard]] bool nameIsTruncated(double measuredNameWidth, double tileWidth, bool isUnknownSize);

} // namespace AnalyzeTreemapPresentation

} // namespace quarnvel
