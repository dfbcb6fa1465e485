#pragma once

#include "aitools/engine/AIToolPlan.h"

#include <QDialog>

#include <functional>
#include <string>

namespace quarnvel {

// The sheet in which the user confirms an issued plan. It never closes itself: the page
// closes it when the plan is no longer pending. Escape, or closing it otherwise, rejects it.
class AIToolConfirmation : public QDialog {
    Q_OBJECT
public:
    static constexpr int width = 620;
    static constexpr int height = 440;

    // Paths below home read from "~".
    AIToolConfirmation(
        const AIToolPlan &plan, std::function<void()> confirm, const std::string &home = {}, QWidget *parent = nullptr);

    [[nodiscard]] static QString title(const AIToolPlan &plan);
    [[nodiscard]] static QString explanation(const AIToolPlan &plan);
};

} // namespace quarnvel
