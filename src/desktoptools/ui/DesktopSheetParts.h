#pragma once

#include "desktoptools/ui/KeptLayoutLabel.h"

#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QString;
class QWidget;

namespace quarnvel {

// Has a widget paint the sheet's plain background under itself, so it can keep its painting
// and copy it when only its place changed.
void fillSheetBackground(QWidget *widget);

// A label that fills the sheet's background.
[[nodiscard]] KeptLayoutLabel *sheetLabel(const QString &text, KeptLayoutLabel::Wrap wrap, QWidget *parent);

// A plain, wrapping line in the secondary colour.
[[nodiscard]] QLabel *secondaryLine(const QString &text, QWidget *parent);

// The line that shows the tools' last error: its friendly sentence, selectable, with the raw
// text as tool tip; hidden while there is none.
[[nodiscard]] QLabel *errorLine(const QString &identifier, QWidget *parent);
void showError(QLabel *line, const std::optional<std::string> &error);

// The small spinning indicator shown while an operation runs.
[[nodiscard]] QProgressBar *busyIndicator(QWidget *parent);

} // namespace quarnvel
