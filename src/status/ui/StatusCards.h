#pragma once

#include "status/engine/StatusSnapshot.h"
#include "status/ui/StatusDesktopControls.h"

#include <QColor>
#include <QStringList>

#include <optional>
#include <vector>

namespace quarnvel {

class DateTexts;

// What one card shows for the current state.
struct StatusCardFigures {
    QColor tint;
    QStringList badges;
    std::optional<QColor> tagTint;
    QString value;
    QString unit;
    // The middle's text, where the middle is a line of text.
    QString middle;
    QString footer;
    // The footer's parts, each on a line of its own where the card gives it one.
    QStringList footerLines;
    // The free space card's bar.
    double fraction = 0;
};

// The Status page's cards as figures and texts, one function per card.
struct StatusCards {
    StatusCards() = delete;

    static constexpr const char *dash = "\u2014";

    // Rounded half away from zero; the dash for a figure that is not finite.
    [[nodiscard]] static QString wholeNumber(double value);
    [[nodiscard]] static QString loadWord(double usage);

    [[nodiscard]] static StatusCardFigures health(const StatusSnapshot &snapshot,
        const std::optional<StatusHealth> &health, StatusDate now, const DateTexts &dates);
    [[nodiscard]] static StatusCardFigures cpu(const StatusCPU &cpu);
    [[nodiscard]] static StatusCardFigures gpu(const StatusGPU &gpu);
    [[nodiscard]] static StatusCardFigures memory(const StatusMemory &memory);
    // drain: the group using most power, whose button takes the footer.
    [[nodiscard]] static StatusCardFigures battery(
        const std::optional<StatusBattery> &battery, const std::optional<StatusProcessGroup> &drain);
    [[nodiscard]] static StatusCardFigures disk(const std::optional<StatusDisk> &disk);
    [[nodiscard]] static StatusCardFigures network(const StatusNetwork &network);
    // The history's top: the largest rate, at least 1.
    [[nodiscard]] static double networkMaximum(const std::vector<double> &history);
    [[nodiscard]] static StatusCardFigures fan(
        const std::vector<StatusFan> &fans, const StatusDesktopState &desktop);
    [[nodiscard]] static QString lowLatencyHelp(const StatusDesktopState &desktop);

    [[nodiscard]] static QString confirmationTitle(const std::optional<StatusPendingAction> &pending);
    // What the quit will do on this desktop: ask the windows to close, or signal the process.
    [[nodiscard]] static QString confirmationMessage(const StatusPendingAction &pending);
};

} // namespace quarnvel
