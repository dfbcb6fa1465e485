/*
 * Turns the engine's readings into the texts, tints and fractions the cards show, without touching
 * a widget. Each card function fills a fresh StatusCardFigures from its arguments alone, so the
 * order of calls does not matter. Where a reading may be absent, a missing main figure becomes the
 * dash, and a missing detail drops its badge or footer part. The remaining functions word the
 * load, the help and the quit confirmation, and scale the network history.
 */
#include "status/ui/StatusCards.h"

#include "platform/VolumeCapacity.h"
#include "status/engine/StatusFormat.h"
#include "status/ui/StatusCardText.h"
#include "status/ui/StatusStyle.h"

#include <QObject>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quarnvel {

namespace {

const QString separator = QStringLiteral(" \u00b7 ");

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

QString joined(const std::pair<std::string, std::string> &parts)
{
    return text(parts.first) + QLatin1Char(' ') + text(parts.second);
}

// An empty list, not a dash, when there is no reading, so no badge appears.
QStringList temperatureBadge(const std::optional<double> &temperature)
{
    if (!temperature)
        return {};
    return {StatusCards::wholeNumber(*temperature) + QStringLiteral("°C")};
}

QString memoryCount(std::uint64_t bytes)
{
    // Caps the count at the largest signed 64-bit value, so a greater one formats as that.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return text(StatusFormat::memoryBytes(std::min(bytes, largest)));
}

} // namespace

QString StatusCards::wholeNumber(double value)
{
    // llround has no defined result for NaN or infinity, so they are caught before it.
    if (!std::isfinite(value))
        return QString::fromUtf8(dash);
    // 2.5 gives 3 and -2.5 gives -3; -0.4 gives 0 without a sign, as the result is an integer.
    return QString::number(static_cast<long long>(std::llround(value)));
}

// Judges the unrounded usage: 14.6 is shown as 15 yet still reads idle, and 59.7 as 60 yet normal.
QString StatusCards::loadWord(double usage)
{
    if (usage < 15)
        return QStringLiteral("idle");
    return usage < 60 ? QStringLiteral("normal") : QStringLiteral("busy");
}

StatusCardFigures StatusCards::health(
    const StatusSnapshot &snapshot, const std::optional<StatusHealth> &health, StatusDate now, const DateTexts &dates)
{
    StatusCardFigures figures;
    // Without a health result the score counts as 100, so the tint is green while the value is a
    // dash.
    const int score = health ? health->score : 100;
    figures.tint = score >= 85 ? StatusStyle::green() : score >= 70 ? StatusStyle::amber() : StatusStyle::red();
    if (snapshot.machine.chip)
        figures.badges << text(*snapshot.machine.chip);
    figures.badges << text(StatusFormat::memorySize(snapshot.machine.memoryBytes));
    if (health) {
        figures.value = wholeNumber(health->score);
        figures.unit = text(health->title);
        figures.middle = text(health->reason);
    } else {
        figures.value = QString::fromUtf8(dash);
    }
    figures.footer = text(snapshot.machine.osVersion);
    // Copied before the uptime is appended, so the first line holds the system version alone.
    figures.footerLines = {figures.footer};
    // A distribution's full name is long: the card gives the uptime a line of its own.
    if (const auto uptime = StatusFormat::uptime(snapshot.machine.bootTime, now, dates)) {
        figures.footer += separator + text(*uptime);
        figures.footerLines << text(*uptime);
    }
    return figures;
}

// Without a usage the value is the dash, still followed by the percent sign, and the load word is
// left out. With all readings present the footer looks like "normal · 8 cores · Load avg 2.3".
StatusCardFigures StatusCards::cpu(const StatusCPU &cpu)
{
    StatusCardFigures figures;
    figures.tint = StatusStyle::green();
    figures.badges = temperatureBadge(cpu.temperature);
    figures.value = cpu.usage ? wholeNumber(*cpu.usage) : QString::fromUtf8(dash);
    figures.unit = QStringLiteral("%");
    QStringList parts;
    if (cpu.usage)
        parts << loadWord(*cpu.usage);
    parts << QString::number(cpu.coreCount) + QStringLiteral(" cores");
    if (cpu.loadAverage)
        parts << QStringLiteral("Load avg ") + QString::asprintf("%.1f", *cpu.loadAverage);
    figures.footer = parts.join(separator);
    return figures;
}

StatusCardFigures StatusCards::gpu(const StatusGPU &gpu)
{
    StatusCardFigures figures;
    figures.tint = StatusStyle::amber();
    figures.badges = temperatureBadge(gpu.temperature);
    // The unit is set only beside a figure, so a missing usage shows a bare dash.
    if (gpu.usage) {
        figures.value = wholeNumber(*gpu.usage);
        figures.unit = QStringLiteral("%");
        figures.footer = loadWord(*gpu.usage);
    } else {
        figures.value = QString::fromUtf8(dash);
        figures.footer = QStringLiteral("Usage unavailable");
    }
    return figures;
}

StatusCardFigures StatusCards::memory(const StatusMemory &memory)
{
    StatusCardFigures figures;
    figures.tint = StatusStyle::amber();
    // pressure is optional: an unknown one equals no level, skips both branches and leaves the
    // card without a badge. A level other than normal or warning reads as very low.
    if (memory.pressure == StatusMemoryPressure::normal) {
        figures.badges << QStringLiteral("Memory OK");
    } else if (memory.pressure) {
        figures.badges << (memory.pressure == StatusMemoryPressure::warning ? QStringLiteral("Memory low")
                                                                            : QStringLiteral("Memory very low"));
        figures.tagTint = StatusStyle::amber();
    }
    // A total of 0 would divide by zero, so it gives 0 percent; used bytes above the total are
    // held at 100.
    const double percent = memory.totalBytes > 0
        ? std::min(static_cast<double>(memory.usedBytes) / static_cast<double>(memory.totalBytes) * 100, 100.0)
        : 0;
    figures.value = wholeNumber(percent);
    figures.unit = QStringLiteral("%");
    figures.footer
        = memoryCount(memory.usedBytes) + separator + memoryCount(memory.swapUsedBytes) + QStringLiteral(" swap");
    return figures;
}

StatusCardFigures StatusCards::battery(
    const std::optional<StatusBattery> &battery, const std::optional<StatusProcessGroup> &drain)
{
    StatusCardFigures figures;
    figures.tint = StatusStyle::green();
    if (battery && battery->healthPercent)
        figures.badges << QString::number(*battery->healthPercent) + QStringLiteral("% health");
    // A battery can be present without a percent, and then shows the dash with no unit.
    if (battery && battery->percent) {
        figures.value = QString::number(*battery->percent);
        figures.unit = QStringLiteral("%");
    } else {
        figures.value = QString::fromUtf8(dash);
    }
    figures.middle = StatusCardText::battery(battery);
    // drain is tested before the battery, so its name fills the footer even when no battery is
    // reported.
    if (drain)
        figures.footer = QStringLiteral("Using most power: ") + text(drain->name);
    else
        figures.footer = battery ? QStringLiteral("No app is using much power") : QStringLiteral("No internal battery");
    return figures;
}

StatusCardFigures StatusCards::disk(const std::optional<StatusDisk> &disk)
{
    StatusCardFigures figures;
    figures.tint = StatusStyle::blue();
    // Returns early with no badge and the fraction still 0.
    if (!disk) {
        figures.value = QString::fromUtf8(dash);
        figures.footer = QStringLiteral("Disk unavailable");
        return figures;
    }
    figures.badges << joined(StatusFormat::gigabytes(disk->totalBytes));
    const auto available = StatusFormat::gigabytes(disk->availableBytes);
    figures.value = text(available.first);
    figures.unit = text(available.second);
    // The bar's fraction and the footer's percent both start from this one count, so they describe
    // the same used space.
    const std::int64_t used = diskUsed(disk->totalBytes, disk->availableBytes, disk->reservedBytes);
    figures.fraction = diskUsedShare(used, disk->availableBytes);
    figures.footer = joined(StatusFormat::gigabytes(used)) + QStringLiteral(" used \u00b7 ")
        + QString::number(diskUsedPercent(used, disk->availableBytes)) + QStringLiteral("%");
    return figures;
}

StatusCardFigures StatusCards::network(const StatusNetwork &network)
{
    StatusCardFigures figures;
    figures.tint = StatusStyle::blue();
    // Wi-Fi takes precedence over the interface name; with neither, no badge is shown.
    if (network.isWiFi)
        figures.badges << QStringLiteral("Wi-Fi");
    else if (network.interfaceName)
        figures.badges << text(*network.interfaceName);
    const auto download = StatusFormat::rate(network.downloadRate);
    figures.value = text(download.first);
    figures.unit = text(download.second);
    const auto upload = StatusFormat::rate(network.uploadRate);
    figures.footer = QStringLiteral("Upload ") + text(upload.first) + QLatin1Char(' ') + text(upload.second);
    return figures;
}

// Starting at 1 keeps the result above zero for an empty or idle history. A NaN is passed over,
// since comparing it with the maximum is false.
double StatusCards::networkMaximum(const std::vector<double> &history)
{
    double maximum = 1;
    for (const double value : history)
        maximum = std::max(maximum, value);
    return maximum;
}

StatusCardFigures StatusCards::fan(const std::vector<StatusFan> &fans, const StatusDesktopState &desktop)
{
    StatusCardFigures figures;
    figures.tint = StatusStyle::green();
    if (fans.empty()) {
        figures.value = QString::fromUtf8(dash);
        figures.middle = QStringLiteral("No fans reported");
        figures.footer = QStringLiteral("No fan found");
        return figures;
    }
    const StatusFan &fan = fans.front();
    // The speed divides by the maximum, so an unknown or zero one gives no badge.
    if (fan.maximumRPM && *fan.maximumRPM > 0) {
        const double ratio = fan.rpm / *fan.maximumRPM;
        // A ratio of 1.2 shows 100%; a negative one or NaN fails the test and shows 0%.
        figures.badges << QStringLiteral("Speed ") + wholeNumber(ratio >= 0 ? std::min(ratio, 1.0) * 100 : 0)
                + QStringLiteral("%");
    }
    figures.value = wholeNumber(fan.rpm);
    figures.unit = QStringLiteral("RPM");
    // The missing helper is checked first, so the fan mode matters only once it is installed.
    if (!desktop.helperInstalled)
        figures.footer = QStringLiteral("Set up in Fan & Battery");
    else if (desktop.fanMode != StatusFanMode::automatic)
        figures.footer = QStringLiteral("Quarnvel controls the fans");
    else
        figures.footer = QObject::tr("The system controls the fans");
    return figures;
}

QString StatusCards::lowLatencyHelp(const StatusDesktopState &desktop)
{
    if (!desktop.helperInstalled)
        return QStringLiteral("Set up in Fan & Battery");
    // Names what a switch would do: "off" while low latency is on.
    return QStringLiteral("Turn Wi-Fi Low Latency ")
        + (desktop.wifiLowLatency ? QStringLiteral("off") : QStringLiteral("on"));
}

QString StatusCards::confirmationTitle(const std::optional<StatusPendingAction> &pending)
{
    if (!pending)
        return {};
    const QString name = text(pending->group.name);
    return pending->kind == StatusPendingAction::Kind::forceQuit ? QStringLiteral("Force quit ") + name + "?"
                                                                 : QStringLiteral("Quit ") + name + "?";
}

QString StatusCards::confirmationMessage(const StatusPendingAction &pending)
{
    // A force quit is settled first; closesWindows decides only the wording of an ordinary quit.
    if (pending.kind == StatusPendingAction::Kind::forceQuit)
        return QStringLiteral("Unsaved changes in this app will be lost.");
    return pending.closesWindows
        ? QStringLiteral("Quarnvel will ask its windows to close, so the app can ask to save changes first.")
        : QStringLiteral(
            "Quarnvel will send it the signal to end. Most apps end at once, so unsaved changes may be lost.");
}

} // namespace quarnvel
