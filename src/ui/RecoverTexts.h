#pragma once

#include "foundation/DateTexts.h"
#include "foundation/RecoveryEntry.h"
#include "ui/ByteFormatter.h"

#include <QString>

namespace quarnvel {

// The texts of the Recover sheet's cards and rows.
class RecoverTexts {
public:
    RecoverTexts(std::string home, DateTexts dates, ByteFormatter formatBytes, Clock clock);

    // The item's name for a one-item cleanup, else "Clean cleanup · 3 items".
    [[nodiscard]] QString title(const RecoveryBatch &batch) const;
    // "Clean · 2 hours ago · from ~/Documents".
    [[nodiscard]] QString place(const RecoveryEntry &entry) const;
    // The place of a one-item cleanup, else "Clean · 2 hours ago"; the size follows when known.
    [[nodiscard]] QString summary(const RecoveryBatch &batch) const;
    // A size, never negative.
    [[nodiscard]] QString size(std::int64_t bytes) const;
    [[nodiscard]] static QString name(const RecoveryEntry &entry);

private:
    [[nodiscard]] QString when(Date date) const;

    std::string m_home;
    DateTexts m_dates;
    ByteFormatter m_formatBytes;
    Clock m_clock;
};

} // namespace quarnvel
