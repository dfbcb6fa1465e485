#pragma once

#include <QWidget>

namespace quarnvel {

// One line of text, cut with an ellipsis where it does not fit its width.
class QVElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit QVElidedLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    [[nodiscard]] const QString &text() const { return m_text; }
    void setElideMode(Qt::TextElideMode mode);
    // Where the line sits in the label; centred unless set.
    void setAlignment(Qt::Alignment alignment);
    void setColour(const QColor &colour);
    // The widest the line may grow; narrower when the text is short.
    void setMaximumTextWidth(int width);
    // Where the text does not fit, the font shrinks down to scale of its size before the text
    // is cut; by default it never shrinks.
    void setMinimumFontScale(double scale);
    // The text as drawn at the current width, and the font it is drawn in.
    [[nodiscard]] QString shownText() const;
    [[nodiscard]] QFont shownFont() const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    Qt::TextElideMode m_mode = Qt::ElideRight;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    QColor m_colour;
    int m_maximumWidth = QWIDGETSIZE_MAX;
    double m_minimumScale = 1;
};

} // namespace quarnvel
