#pragma once

#include <QColor>
#include <QWidget>

namespace quarnvel {

// The 18 x 18 three-state check box glyph. Only a picture: the view that shows it
// wraps it in a button that gives the action and the accessible texts.
class QVCheckbox : public QWidget {
    Q_OBJECT
public:
    struct Look {
        bool filled = false;
        double outlineOpacity = 0; // of white; 0 draws no outline
        QString mark; // icon name, empty for none
        int markSize = 0;
        QColor markColour;
        bool operator==(const Look &) const = default;
    };
    [[nodiscard]] static Look look(bool selected, bool mixed, bool locked);
    // Draws a box of 18 x 18 in the given look, for lists that paint their rows.
    static void paint(QPainter &painter, const QRectF &box, const Look &look);

    explicit QVCheckbox(QWidget *parent = nullptr);

    void setState(bool selected, bool mixed, bool locked);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] bool isMixed() const { return m_mixed; }
    [[nodiscard]] bool isLocked() const { return m_locked; }
    [[nodiscard]] Look currentLook() const { return look(m_selected, m_mixed, m_locked); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected = false;
    bool m_mixed = false;
    bool m_locked = false;
};

} // namespace quarnvel
