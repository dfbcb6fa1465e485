#pragma once

#include "optimize/engine/OptimizeRunTypes.h"

#include <QWidget>

class QLabel;

namespace quarnvel {

// One task outcome: its symbol, its title and why it did not complete. The reason sits
// beside the title where both fit, else under it, wrapped onto as many lines as it takes.
class OptimizeOutcomeRow : public QWidget {
    Q_OBJECT
public:
    explicit OptimizeOutcomeRow(const OptimizeTaskOutcome &outcome, QWidget *parent = nullptr);

    // The reason line as shown: failures in plain words, other reasons as given.
    [[nodiscard]] static QString reasonLine(const OptimizeTaskOutcome &outcome);

    // Whether title and reason share one line at the current width.
    [[nodiscard]] bool isWide() const { return m_wide; }
    [[nodiscard]] QString shownReason() const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] bool fitsWide(int width) const;
    // The reason's height under the title in a row of width.
    [[nodiscard]] int reasonHeight(int width) const;

    QLabel *m_symbol;
    QLabel *m_title;
    QLabel *m_reason = nullptr;
    bool m_wide = true;
};

} // namespace quarnvel
