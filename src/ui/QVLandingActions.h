#pragma once

#include <QWidget>

#include <optional>

namespace quarnvel {

class QVPrimaryButton;
class QVSecondaryButton;

// The action area of a landing: a primary and a secondary button side by side, 12 points
// apart, each shown only when the phase asks for it. The buttons persist across phases,
// so a click that changes the phase never deletes the button being clicked.
class QVLandingActions : public QWidget {
    Q_OBJECT
public:
    struct Button {
        QString label;
        QString identifier;
        bool enabled = true;
    };

    explicit QVLandingActions(QWidget *parent = nullptr);

    void setButtons(const std::optional<Button> &primary, const std::optional<Button> &secondary);
    void setReduceMotion(bool reduceMotion);

    [[nodiscard]] QVPrimaryButton *primary() const { return m_primary; }
    [[nodiscard]] QVSecondaryButton *secondary() const { return m_secondary; }
    [[nodiscard]] QSize sizeHint() const override;

private:
    QVPrimaryButton *m_primary;
    QVSecondaryButton *m_secondary;
};

} // namespace quarnvel
