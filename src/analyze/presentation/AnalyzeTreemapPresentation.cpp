/*
 * Holds the drawing rules of a single tile as pure functions without shared state: label tone,
 * icon name, fill colour and whether a name fits. Colours go through adjustedColor, which swaps a
 * few fixed ones and passes the rest to cappedLuminance. The layout calls nameIsTruncated to
 * decide which tiles are too narrow for their name, so a change to its numbers also changes which
 * entries are merged.
 */
#include "analyze/presentation/AnalyzeTreemapPresentation.h"

#include <algorithm>
#include <cmath>

namespace quarnvel::AnalyzeTreemapPresentation {

namespace {

constexpr double luminanceCap = 0.25;
constexpr double sizeTextReserve = 21.246153846153845;

// Undoes the sRGB transfer curve, because luminance has to be summed from linear components.
double linear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const AnalyzeTreemapRGBA &c)
{
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

AnalyzeTreemapRGBA of255(double r, double g, double b)
{
    return {r / 255, g / 255, b / 255, 1};
}

} // namespace

// Folder colours repeat every six, and the first two slots take the strong tone. Adding 6 before
// the second remainder keeps negative indexes in range: -1 becomes 5.
AnalyzeTreemapLabelTone textTone(AnalyzeKind kind, bool isAggregate, std::optional<int> colorIndex)
{
    if (isAggregate)
        return AnalyzeTreemapLabelTone::standard;
    if (kind == AnalyzeKind::folder && colorIndex) {
        const int slot = ((*colorIndex % 6) + 6) % 6;
        return slot <= 1 ? AnalyzeTreemapLabelTone::strong : AnalyzeTreemapLabelTone::standard;
    }
    if (kind == AnalyzeKind::backup || kind == AnalyzeKind::installerApp)
        return AnalyzeTreemapLabelTone::strong;
    return AnalyzeTreemapLabelTone::standard;
}

std::string assetName(AnalyzeKind kind, bool isGenericOther)
{
    if (isGenericOther)
        return "dots";
    switch (kind) {
    case AnalyzeKind::folder: return "folder";
    case AnalyzeKind::backup: return "history";
    case AnalyzeKind::archive: return "file-zip";
    case AnalyzeKind::diskImage: return "disc";
    case AnalyzeKind::installerApp: return "app-window";
    case AnalyzeKind::image: return "photo";
    case AnalyzeKind::video: return "movie";
    case AnalyzeKind::audio: return "music";
    case AnalyzeKind::design: return "palette";
    case AnalyzeKind::document: return "file-text";
    case AnalyzeKind::developer: return "code";
    case AnalyzeKind::data: return "table";
    case AnalyzeKind::hiddenFolder: return "folder-off";
    case AnalyzeKind::alias: return "link";
    case AnalyzeKind::other: return "file";
    case AnalyzeKind::incomplete: return "hourglass";
    }
    return "file";
}

// Bisects the share t of the original colour. This works because the brown at t = 0 lies well
// below the cap and the colour at t = 1 above it. After 24 halvings the range is about 6e-8 wide
// and its middle is used. A mixed colour is opaque; one already under the cap keeps its alpha.
AnalyzeTreemapRGBA cappedLuminance(const AnalyzeTreemapRGBA &color)
{
    if (!(luminance(color) > luminanceCap))
        return color;
    const AnalyzeTreemapRGBA base = of255(46, 30, 18);
    const auto mix = [&](double t) {
        return AnalyzeTreemapRGBA {color.red * t + base.red * (1 - t), color.green * t + base.green * (1 - t),
            color.blue * t + base.blue * (1 - t), 1};
    };
    double low = 0;
    double high = 1;
    for (int step = 0; step < 24; ++step) {
        const double t = (low + high) / 2;
        if (luminance(mix(t)) > luminanceCap)
            high = t;
        else
            low = t;
    }
    return mix((low + high) / 2);
}

// The match is exact, alpha included, so it relies on the caller forming its colours by the same
// division by 255. A replacement is returned without going through the cap.
AnalyzeTreemapRGBA adjustedColor(const AnalyzeTreemapRGBA &color)
{
    struct Replacement {
        AnalyzeTreemapRGBA from;
        AnalyzeTreemapRGBA to;
    };
    const Replacement replacements[] = {
        {of255(240, 204, 138), of255(165, 124, 102)},
        {of255(209, 167, 116), of255(169, 127, 63)},
        {of255(177, 150, 189), of255(155, 118, 166)},
    };
    for (const Replacement &replacement : replacements) {
        if (color == replacement.from)
            return replacement.to;
    }
    return cappedLuminance(color);
}

// Wider tiles also reserve room for the size text, so a name can fit at 100 and be cut at 110. At
// 100 with a known size 80.5 is available; at 110 it is 90 - 21.25 + 0.5 = 69.25. For an unknown
// size the reserve starts above 90 instead of 102. Widths that are not finite count as truncated.
bool nameIsTruncated(double measuredNameWidth, double tileWidth, bool isUnknownSize)
{
    if (!std::isfinite(measuredNameWidth) || !std::isfinite(tileWidth))
        return true;
    const double reserve = tileWidth > (isUnknownSize ? 90 : 102) ? sizeTextReserve : 0;
    const double available = std::max(tileWidth - 20, 0.0) - reserve + 0.5;
    return available < measuredNameWidth;
}

} // namespace quarnvel::AnalyzeTreemapPresentation
