#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

class QPainter;
class QRect;

namespace quarnvel {

// One of the resources' tabler icons in one colour, as list rows draw it: tinted once per
// size and scale and kept, so that scrolling does not render the picture again for every row.
class QVTintedIcon {
public:
    QVTintedIcon(QString name, QColor tint);

    // Draws the icon over box; nothing where the picture is missing.
    void paint(QPainter &painter, const QRect &box) const;

private:
    QString m_name;
    QColor m_tint;
    mutable QImage m_image;
    mutable QSize m_size;
};

} // namespace quarnvel
