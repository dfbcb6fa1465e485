#pragma once

#include <QFont>
#include <QStringList>

class QLabel;
class QScrollArea;
class QWidget;

namespace quarnvel {

// A sheet heading: the display font at 20 points, medium weight.
[[nodiscard]] QLabel *sheetHeading(const QString &text, QWidget *parent = nullptr);

// A vertical scroll area with its indicator always shown, holding one selectable text per
// line, leading-aligned and spaced as given.
[[nodiscard]] QScrollArea *selectableLines(const QStringList &lines, int spacing, const QFont &font,
                                           QWidget *parent = nullptr);

} // namespace quarnvel
