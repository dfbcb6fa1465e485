#pragma once

#include <QAbstractButton>

namespace quarnvel {

// A pill-shaped choice: black on white while selected, otherwise secondary text on a faint
// capsule that brightens while pressed.
class StatusPillButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit StatusPillButton(const QString &text, QWidget *parent = nullptr);

    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected = false;
};

} // namespace quarnvel
