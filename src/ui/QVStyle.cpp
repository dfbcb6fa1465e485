#include "ui/QVStyle.h"

#include <QApplication>
#include <QStyleFactory>

namespace quarnvel {

namespace {

QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

} // namespace

QColor QVStyle::text()
{
    return Qt::white;
}
QColor QVStyle::secondaryText()
{
    return withOpacity(Qt::white, 0.72);
}
QColor QVStyle::navText()
{
    return QColor(164, 166, 168);
}
QColor QVStyle::navFill()
{
    return QColor(16, 17, 17);
}
QColor QVStyle::navHover()
{
    return QColor(26, 27, 28);
}
QColor QVStyle::navSelected()
{
    return withOpacity(QColor(225, 233, 239), 0.2);
}
QColor QVStyle::success()
{
    return QColor::fromRgbF(0.42f, 0.86f, 0.62f);
}
QColor QVStyle::warning()
{
    return QColor::fromRgbF(1.0f, 0.79f, 0.52f);
}

QFont QVStyle::systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QPalette QVStyle::palette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, text());
    palette.setColor(QPalette::Base, navFill());
    palette.setColor(QPalette::AlternateBase, navHover());
    palette.setColor(QPalette::Text, text());
    palette.setColor(QPalette::Button, navFill());
    palette.setColor(QPalette::ButtonText, text());
    palette.setColor(QPalette::BrightText, text());
    palette.setColor(QPalette::Highlight, QColor(70, 74, 78));
    palette.setColor(QPalette::HighlightedText, text());
    palette.setColor(QPalette::ToolTipBase, navFill());
    palette.setColor(QPalette::ToolTipText, text());
    palette.setColor(QPalette::PlaceholderText, navText());
    palette.setColor(QPalette::Link, text());
    palette.setColor(QPalette::Light, navHover());
    palette.setColor(QPalette::Midlight, navHover());
    palette.setColor(QPalette::Mid, QColor(40, 41, 43));
    palette.setColor(QPalette::Dark, Qt::black);
    palette.setColor(QPalette::Shadow, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, withOpacity(navText(), 0.6));
    return palette;
}

void QVStyle::install(QApplication &application)
{
    application.setStyle(QStyleFactory::create("Fusion"));
    application.setPalette(palette());
    QFont base = application.font();
    base.setPixelSize(12);
    application.setFont(base);
}

} // namespace quarnvel
