#pragma once

#include <QAbstractButton>

namespace quarnvel {

class QVCheckbox;

// The check box of a card or a row: a plain button around the kit's glyph,
// disabled while locked.
class QVSelectionButton : public QAbstractButton {
    Q_OBJECT
public:
    // "Unavailable", "Mixed", "Selected" or "Unselected".
    [[nodiscard]] static QString value(bool selected, bool mixed, bool locked);

    explicit QVSelectionButton(QWidget *parent = nullptr);

    void setState(bool selected, bool mixed, bool locked, const QString &label);
    [[nodiscard]] QVCheckbox *glyph() const { return m_glyph; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVCheckbox *m_glyph;
};

} // namespace quarnvel
