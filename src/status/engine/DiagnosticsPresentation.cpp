/*
 * Turns the raw readings, the application's context, the displays and the journal snapshot into
 * the texts of the diagnostics report. The issues are worked out first, then the sections are
 * appended in display order, each through a Rows builder fed by small text helpers. A value that
 * is missing or out of range is shown as unavailable instead of dropping its row, so the set of
 * rows does not depend on what could be read. Decimal figures go through one DiagnosticsFormat and
 * so share a locale, while plain counts are written without grouping.
 */
#include "status/engine/DiagnosticsPresentation.h"

#include "platform/VolumeCapacity.h"

#include <cmath>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

namespace quarnvel {

namespace {

// Disk sizes are divided by a power of ten and memory by a power of two, to match the GB and GiB
// written after them.
constexpr double gigabyte = 1e9;
constexpr double gibibyte = 1073741824.0;

std::string valueOr(const std::optional<std::string> &value)
{
    return value.value_or(DiagnosticsPresentation::unavailable);
}

// An unset flag reads as unavailable, so that not knowing is not mistaken for off.
std::string onOff(const std::optional<bool> &value)
{
    return value ? (*value ? "on" : "off") : DiagnosticsPresentation::unavailable;
}

// The separator is added once text holds something, so empty parts at the front leave no separator
// behind them.
std::string joined(const std::vector<std::string> &parts, const std::string &separator)
{
    std::string text;
    for (const std::string &part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

// Both figures must be there, the total at least 1 and the free space between zero and the total.
// volumeUsed reads the optionals without checking, so its callers have to pass the volume through
// here first.
bool plausibleVolume(const DiagnosticsVolume &volume)
{
    return volume.total && volume.available && *volume.total >= 1 && *volume.available >= 0
        && *volume.total >= *volume.available;
}

// Of a plausible volume, as df counts it; the row and the warning both read it.
std::int64_t volumeUsed(const DiagnosticsVolume &volume)
{
    return diskUsed(*volume.total, *volume.available, volume.reserved);
}

// Builds one section with its rows in the order of the calls. add returns the builder itself, so
// calls chain on a temporary; take moves the section out, after which the builder has nothing left
// to give.
class Rows {
public:
    explicit Rows(std::string section)
        : m_section {std::move(section), {}}
    {
    }
    Rows &add(const std::string &id, std::string value) { return add(id, id, std::move(value)); }
    // A row whose stable identifier names it as macOS does; its label says it in this system's words.
    Rows &add(const std::string &id, std::string label, std::string value)
    {
        m_section.rows.push_back({id, std::move(label), std::move(value)});
        return *this;
    }
    [[nodiscard]] DiagnosticsSection take() { return std::move(m_section); }

private:
    DiagnosticsSection m_section;
};

// One 1920 by 1080 display at scale 1.5 without a notch gives "1 connected · 1920×1080 @ 1.5x" in
// an English locale. A scale that is not finite loses only its own figure; the size still shows.
std::string displayText(const std::vector<DiagnosticsDisplay> &displays, const DiagnosticsFormat &format)
{
    if (displays.empty())
        return DiagnosticsPresentation::unavailable;
    std::vector<std::string> parts;
    for (const DiagnosticsDisplay &display : displays) {
        const std::string scale
            = std::isfinite(display.scale) ? format.number(display.scale, 1) : DiagnosticsPresentation::unavailable;
        parts.push_back(std::to_string(display.width) + "\u00d7" + std::to_string(display.height) + " @ " + scale + "x"
            + (display.hasNotch ? " \u00b7 with notch" : ""));
    }
    return std::to_string(displays.size()) + " connected \u00b7 " + joined(parts, " \u00b7 ");
}

// Needs exactly three finite averages of zero or more; one bad value makes the whole text
// unavailable, since the position of a figure tells its period. A missing core count only drops
// the ending. Loads of 0.5, 1.25 and 2 on 8 cores read "0.5, 1.25, 2 (8 cores)" in an English
// locale.
std::string loadText(const DiagnosticsReadings &readings, const DiagnosticsFormat &format)
{
    if (!readings.load || readings.load->size() != 3)
        return DiagnosticsPresentation::unavailable;
    std::vector<std::string> parts;
    for (const double value : *readings.load) {
        if (!std::isfinite(value) || value < 0)
            return DiagnosticsPresentation::unavailable;
        parts.push_back(format.number(value, 2));
    }
    std::string text = joined(parts, ", ");
    if (readings.cores && *readings.cores >= 1)
        text += " (" + std::to_string(*readings.cores) + " cores)";
    return text;
}

// Each figure stands or falls alone: 17,179,869,184 bytes divided by gibibyte gives "16 GiB
// total", while an absent figure gives a text such as "zswap unavailable" in the same place.
std::string memoryText(const DiagnosticsMemory &memory, const DiagnosticsFormat &format)
{
    const auto part = [&](std::optional<std::uint64_t> bytes, const std::string &what) {
        return bytes ? format.number(static_cast<double>(*bytes) / gibibyte, 2) + " GiB " + what
                     : what + " unavailable";
    };
    // Wired and compressed memory by the names Linux gives their counterparts.
    return joined({part(memory.physical, "total"), part(memory.active, "active"), part(memory.wired, "unevictable"),
                      part(memory.compressed, "zswap"), part(memory.free, "free")},
        " \u00b7 ");
}

// A missing battery has two meanings, told apart by batteryPresenceKnown: the machine has none, or
// nothing could be learned.
std::string batteryText(const DiagnosticsReadings &readings)
{
    if (!readings.battery)
        return readings.batteryPresenceKnown ? "No internal battery" : DiagnosticsPresentation::unavailable;
    const DiagnosticsBattery &battery = *readings.battery;
    // A percentage outside 0 to 100 is replaced, not clamped, and leaves the state and health
    // beside it untouched.
    const bool percent = battery.percent && *battery.percent >= 0 && *battery.percent <= 100;
    return joined({percent ? std::to_string(*battery.percent) + "%" : DiagnosticsPresentation::unavailable,
                      valueOr(battery.state), battery.health ? "Health " + *battery.health : "Health unavailable"},
        " \u00b7 ");
}

// An unset list means the volumes could not be read, an empty one that the read worked and found
// none; tunnelsText draws the same line.
std::string volumesText(const DiagnosticsReadings &readings)
{
    if (!readings.volumes)
        return DiagnosticsPresentation::unavailable;
    if (readings.volumes->empty())
        return "None reported";
    std::vector<std::string> names;
    for (const DiagnosticsVolume &volume : *readings.volumes)
        names.push_back(volume.name + (volume.isInternal == false ? " (external)" : ""));
    return joined(names, " \u00b7 ");
}

std::string tunnelsText(const DiagnosticsReadings &readings)
{
    if (!readings.tunnels)
        return DiagnosticsPresentation::unavailable;
    if (readings.tunnels->empty())
        return "None active";
    return joined(*readings.tunnels, ", ") + " (active)";
}

// The order of the checks is the order of the issues in the report. A reading that is missing or
// unknown raises no issue, because it proves no trouble.
std::vector<DiagnosticsIssue> issues(
    const DiagnosticsReadings &readings, const std::optional<DiagnosticsJournalSnapshot> &journal)
{
    std::vector<DiagnosticsIssue> issues;
    if (readings.memoryPressure == DiagnosticsMemoryPressure::warn
        || readings.memoryPressure == DiagnosticsMemoryPressure::critical)
        issues.push_back({"memory", "Memory is running low. Quitting unused apps will help.", false});
    // The plausibility check has to come first, because the line below dereferences the free space
    // and calls volumeUsed, which dereferences both figures.
    if (const auto &volume = readings.startupVolume; volume && plausibleVolume(*volume)) {
        if (diskUsedShare(volumeUsed(*volume), *volume->available) >= 0.9)
            issues.push_back(
                {"disk", "Your system disk is over 90% full. Clean can free up space.", false});
    }
    if (journal && journal->issue)
        issues.push_back(
            {"journal", "The activity log couldn't be read or saved. Some recent activity may be missing.", false});
    return issues;
}

} // namespace

// Defined here so that the header needs no ICU types.
struct DiagnosticsFormat::Formatter {
    icu::Locale locale;
};

DiagnosticsFormat::DiagnosticsFormat(const std::string &localeIdentifier)
    : m_formatter(std::make_unique<Formatter>(
        localeIdentifier.empty() ? icu::Locale::getDefault() : icu::Locale(localeIdentifier.c_str())))
{
}

// The destructor has to be defined where Formatter is a complete type, or unique_ptr could not
// delete it.
DiagnosticsFormat::~DiagnosticsFormat() = default;

// A new ICU formatter is made on each call, so the digits set for one number do not carry over to
// the next. With one digit, 1234.5 gives "1,234.5" and 3.0 gives "3" in US English. ICU rounds
// halves to the even neighbour by default, so 2.5 without digits gives "2".
std::string DiagnosticsFormat::number(double value, int digits) const
{
    if (!std::isfinite(value))
        return DiagnosticsPresentation::unavailable;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(m_formatter->locale, status));
    if (U_FAILURE(status) || !format)
        return DiagnosticsPresentation::unavailable;
    format->setMinimumFractionDigits(0);
    format->setMaximumFractionDigits(digits);
    icu::UnicodeString text;
    format->format(value, text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8.empty() ? DiagnosticsPresentation::unavailable : utf8;
}

// Counts down to the minute below one day and to the hour from then on, cutting off the rest
// instead of rounding: 5,399 seconds give "1h 29m" and 90,000 seconds give "1d 1h".
std::string DiagnosticsFormat::uptime(double seconds) const
{
    // The upper bound is two to the power of 63, the first double too large for a signed 64-bit
    // integer; the cast below would be undefined from there on.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 9223372036854775808.0)
        return DiagnosticsPresentation::unavailable;
    const auto whole = static_cast<std::int64_t>(seconds);
    const std::int64_t hours = whole / 3600;
    if (hours < 24)
        return std::to_string(hours) + "h " + std::to_string((whole / 60) % 60) + "m";
    return std::to_string(hours / 24) + "d " + std::to_string(hours % 24) + "h";
}

// Used and total are each rounded to whole gigabytes, so 250,000,000,000 used of 500,000,000,000
// starts "250 GB / 500 GB". The percentage is worked out from the exact used and free figures, not
// from the rounded ones, and can therefore differ a little from what the shown numbers suggest.
std::string DiagnosticsFormat::volume(const DiagnosticsVolume &volume) const
{
    if (!plausibleVolume(volume))
        return DiagnosticsPresentation::unavailable;
    const double total = static_cast<double>(*volume.total);
    const std::int64_t used = volumeUsed(volume);
    return number(static_cast<double>(used) / gigabyte, 0) + " GB / " + number(total / gigabyte, 0) + " GB ("
        + number(diskUsedPercent(used, *volume.available), 0) + "%)";
}

std::string DiagnosticsPresentation::currentLocaleIdentifier()
{
    return icu::Locale::getDefault().getName();
}

DiagnosticsReport DiagnosticsPresentation::make(const DiagnosticsReadings &readings, const DiagnosticsContext &context,
    const std::vector<DiagnosticsDisplay> &displays, const std::optional<DiagnosticsJournalSnapshot> &journal,
    const std::optional<std::string> &secureBoot, std::chrono::system_clock::time_point date)
{
    // Without an identifier in the context the empty string selects ICU's default locale. The
    // Locale row below falls back to the same default, so it names the locale that the numbers
    // were written in.
    const DiagnosticsFormat format(context.localeIdentifier.value_or(""));
    DiagnosticsReport report {.collectedAt = date, .sections = {}, .issues = issues(readings, journal)};

    report.sections.push_back(Rows("ENVIRONMENT")
                                  .add("macOS", "The system", valueOr(readings.macOS))
                                  .add("Chip", valueOr(readings.chip))
                                  .add("Model", valueOr(readings.model))
                                  .add("Architecture", valueOr(readings.architecture))
                                  .add("Locale", context.localeIdentifier.value_or(currentLocaleIdentifier()))
                                  .add("Bundle", "Desktop entry", valueOr(context.bundleIdentifier))
                                  .add("Display", displayText(displays, format))
                                  .add("Install", context.installPath)
                                  .take());

    const auto cpu = readings.cpuPercent;
    // A share that is not finite or lies outside 0 to 100 is taken as a failed measurement and not
    // clamped.
    const bool cpuShown = cpu && std::isfinite(*cpu) && *cpu >= 0 && *cpu <= 100;
    std::string pressure = unavailable;
    if (readings.memoryPressure != DiagnosticsMemoryPressure::unknown)
        pressure = toString(readings.memoryPressure);
    report.sections.push_back(
        Rows("SYSTEM")
            .add("CPU", cpuShown ? format.number(*cpu, 1) + "%" : unavailable)
            .add("Load avg", loadText(readings, format))
            .add("Memory", readings.memory ? memoryText(*readings.memory, format) : unavailable)
            .add("Memory load", pressure)
            .add("Thermal state", valueOr(readings.thermalState))
            .add("Temperatures", valueOr(readings.temperature))
            .add("Fans", valueOr(readings.fans))
            .add("Disk /", readings.startupVolume ? format.volume(*readings.startupVolume) : unavailable)
            .add("Battery", batteryText(readings))
            .add("Low Power Mode", "Power saver", onOff(readings.lowPowerMode))
            .add("Uptime", readings.uptime ? format.uptime(*readings.uptime) : unavailable)
            .add("Volumes", volumesText(readings))
            .add("Network tunnels", tunnelsText(readings))
            .take());

    // Linux has no privacy setting to grant: the row tells whether the scanned folders can be read.
    const char *access = context.fullDiskAccess == DiagnosticsPermissionState::granted ? "home folders readable"
        : context.fullDiskAccess == DiagnosticsPermissionState::notGranted ? "some home folders can't be read"
                                                                           : "not verified";
    report.sections.push_back(Rows("PERMISSIONS").add("Full Disk Access", "Folder access", access).take());

    // Any removal mode other than trash is worded as permanent deletion, and an unset tray setting
    // as unavailable.
    report.sections.push_back(
        Rows("CONFIGURATION")
            .add("Fan & Battery", context.helperStatus)
            .add("Delete mode",
                context.cacheRemovalMode == CacheRemovalMode::trash ? "Move to Trash" : "Delete permanently")
            .add("Menu bar tools", "System tray tools", onOff(context.menuBarVisible))
            .take());

    // No translation layer runs programs here, so what the process runs as is the architecture
    // row; the confinement Linux has is a Flatpak sandbox.
    report.sections.push_back(
        Rows("SECURITY")
            .add("SIP", "Secure Boot", valueOr(secureBoot))
            .add("Flatpak sandbox", readings.sandboxed ? (*readings.sandboxed ? "yes" : "no") : unavailable)
            .take());

    std::string version = unavailable;
    // The build is shown only beside a version: version "1.2" with build "34" gives "1.2 (build
    // 34)", and a build alone leaves the row unavailable.
    if (context.appVersion)
        version = *context.appVersion + (context.appBuild ? " (build " + *context.appBuild + ")" : "");
    std::string log = "Not configured";
    // This row carries the journal's own issue text, whereas the issue list has a fixed sentence
    // for it. A journal without an issue reads "ok", which is not the same as having no journal at
    // all.
    if (journal)
        log = journal->issue.value_or("ok");
    report.sections.push_back(
        Rows("QUARNVEL RUNTIME")
            .add("App version", version)
            .add("Operations log", log)
            .add("Recent activity",
                journal ? std::to_string(journal->entryCount) + " in last log window" : std::string(unavailable))
            .take());
    return report;
}

} // namespace quarnvel
