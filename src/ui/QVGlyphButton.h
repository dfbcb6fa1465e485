#pragma once

#include <QAbstractButton>

namespace quarnvel {

// A borderless button drawn as a template icon, and its text where it has one, in one
// colour that dims while the button is held down.
class QVGlyphButton : public QAbstractButton {
    Q_OBJECT
public:
    [[nodiscard]] const QString &iconName() const { return m_iconName; }

protected:
    QVGlyphButton(QString iconName, QString iconPrefix, int iconSize, QWidget *parent);

    [[nodiscard]] int iconSize() const { return m_iconSize; }
    // Draws the icon into glyph and the text left-aligned into label.
    void paintGlyph(const QRectF &glyph, const QRectF &label, QColor colour);

private:
    QString m_iconName;
    QString m_iconPrefix;
    int m_iconSize;
};

} // namespace quarnvel
