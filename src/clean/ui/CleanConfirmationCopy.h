#pragma once

#include "clean/engine/CleanRemovalPlan.h"

#include <QString>
#include <QStringList>

#include <string>

namespace quarnvel {

// The texts of the alert that confirms a removal plan, built from the plan alone.
struct CleanConfirmationCopy {
    QString title;
    QString message;
    QString action; // the confirm button
    // The review's list: each item's path, but for a System Data item each file it deletes, with its size.
    QStringList details;

    // locale: the locale of the size in the permanent form ("en_US").
    [[nodiscard]] static CleanConfirmationCopy make(const CleanRemovalPlan &plan, const std::string &locale);

    bool operator==(const CleanConfirmationCopy &) const = default;
};

} // namespace quarnvel
