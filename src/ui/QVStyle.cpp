/*
 * Supplies the colours, fonts, palette and style sheet, and applies them to the whole application
 * in install. The palette is built from the colour functions, which painting code can also call
 * directly. The style sheet repeats some of the same colours as literal numbers, for example those
 * of navFill, navText and navSelected, so a change to one of these has to be made in both places.
 */
#include "ui/QVStyle.h"

#include "ui/QVKeyboardFocus.h"

#include <QApplication>
#include <QIcon>
#include <QStyleFactory>

#include <algorithm>

namespace quarnvel {

namespace {

// Works on its own copy of the colour. The opacity must already lie between 0 and 1, since it is
// not clamped here as it is in white.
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
QColor QVStyle::white(double opacity)
{
    QColor colour = Qt::white;
    // Callers may pass computed opacities, so the value is brought into the range setAlphaF
    // accepts: 1.02 becomes 1 and -0.1 becomes 0.
    colour.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return colour;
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
    // Translucent, unlike the other two tile fills, so what lies behind the tile shows through.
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
    // Family and other traits come from the application's current font; only size and weight are
    // replaced. A font made before install has run therefore starts from a different base.
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QPalette QVStyle::palette()
{
    // Roles not set below keep the values of the default palette.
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
    // Setting a role without a group writes it for all groups, so the dimmed disabled colours must
    // come after the general ones or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, withOpacity(navText(), 0.6));
    return palette;
}

// Where rules of equal weight match, the later one wins, so the disabled rules stand after the
// hover, checked and default ones. Radii are tied to the sizes: a combo box is at least 26 + 2
// borders = 28 high, and 14 is half of that; a scroll bar handle is 10 - 2 * 2 = 6 thick, and 3 is
// half of that. Changing a height, border or margin means changing the radius with it.
QString QVStyle::styleSheet()
{
    // Qt's own buttons, pop-up menus and check boxes (in alerts, sheets, pages and file dialogs)
    // drawn like the kit's outlined capsules; thin dark scroll bars; no icons on dialog buttons.
    return QStringLiteral(R"(
QPushButton {
    color: white; background: transparent; border: 1px solid rgba(255, 255, 255, 0.35);
    border-radius: 12px; padding: 4px 16px; min-height: 16px; min-width: 56px;
}
QPushButton:hover { background: rgba(255, 255, 255, 0.08); }
QPushButton:pressed { background: rgba(255, 255, 255, 0.18); }
QPushButton:default { border-color: rgba(255, 255, 255, 0.85); }
QPushButton:disabled { color: rgba(164, 166, 168, 0.6); border-color: rgba(255, 255, 255, 0.12); }
QCheckBox { color: white; spacing: 8px; }
QCheckBox::indicator {
    width: 14px; height: 14px; border: 1px solid rgba(255, 255, 255, 0.6); border-radius: 4px;
    background: rgba(255, 255, 255, 0.06);
}
QCheckBox::indicator:hover { border-color: white; }
QCheckBox::indicator:checked { background: white; border-color: white; image: url(:/quarnvel/tabler-check.svg); }
QCheckBox::indicator:disabled { border-color: rgba(255, 255, 255, 0.2); }
QComboBox {
    color: white; background: rgb(16, 17, 17); border: 1px solid rgba(255, 255, 255, 0.16);
    border-radius: 14px; padding: 0 10px 0 14px; min-height: 26px;
}
QComboBox:hover { border-color: rgba(255, 255, 255, 0.32); }
QComboBox:disabled { color: rgba(164, 166, 168, 0.6); border-color: rgba(255, 255, 255, 0.08); }
QComboBox::drop-down { border: none; width: 22px; subcontrol-origin: padding; subcontrol-position: center right; }
QComboBox::down-arrow { image: url(:/quarnvel/qv-menu-arrow.svg); width: 12px; height: 12px; }
QComboBox QAbstractItemView {
    color: white; background: rgb(16, 17, 17); border: 1px solid rgba(255, 255, 255, 0.16); padding: 4px;
    outline: none; selection-background-color: rgba(225, 233, 239, 0.2); selection-color: white;
}
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle { background: rgba(255, 255, 255, 0.22); border-radius: 3px; margin: 2px; }
QScrollBar::handle:hover { background: rgba(255, 255, 255, 0.36); }
QScrollBar::handle:vertical { min-height: 28px; }
QScrollBar::handle:horizontal { min-width: 28px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }
)");
}

void QVStyle::install(QApplication &application)
{
    // Fusion is drawn by Qt itself and follows the palette, where a platform's native style may
    // ignore parts of it.
    application.setStyle(QStyleFactory::create("Fusion"));
    application.setPalette(palette());
    QFont base = application.font();
    base.setPixelSize(12);
    // From here on systemFont builds on this font, because it reads the application's font at each
    // call.
    application.setFont(base);
    application.setStyleSheet(styleSheet());
    application.setWindowIcon(QIcon(QStringLiteral(":/quarnvel/quarnvel.svg")));
    QVKeyboardFocus::install(application);
}

} // namespace quarnvel
