/*
 * Makes the small labels and indicators the sheets share, and updates the error line in place so
 * that a repeated error costs no new text.
 */
#include "desktoptools/ui/DesktopSheetParts.h"

#include "foundation/FriendlyMessage.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVBusyBar.h"
#include "ui/QVStyle.h"
#include "ui/ReferenceStyle.h"

#include <QProgressBar>

namespace quarnvel {

void fillSheetBackground(QWidget *widget)
{
    widget->setBackgroundRole(QPalette::Window);
    widget->setAutoFillBackground(true);
}

KeptLayoutLabel *sheetLabel(const QString &text, KeptLayoutLabel::Wrap wrap, QWidget *parent)
{
    auto *label = new KeptLayoutLabel(text, wrap, parent);
    fillSheetBackground(label);
    return label;
}

namespace {

QLabel *line(const QString &text, const QColor &colour, QWidget *parent)
{
    KeptLayoutLabel *label = sheetLabel(text, KeptLayoutLabel::Wrap::words, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

QLabel *secondaryLine(const QString &text, QWidget *parent)
{
    return line(text, QVStyle::secondaryText(), parent);
}

QLabel *errorLine(const QString &identifier, QWidget *parent)
{
    // Starts empty and hidden; showError() is what fills and reveals it, so the two belong
    // together.
    QLabel *label = line({}, ReferenceStyle::warningText(), parent);
    label->setObjectName(identifier);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->hide();
    return label;
}

// The tool tip doubles as the memory of the last raw error: when it already matches, the sentence
// is not worked out again. Visibility is set before that early return, so it follows the error
// even when the text stays.
void showError(QLabel *line, const std::optional<std::string> &error)
{
    line->setVisible(error.has_value());
    const QString raw = error ? QString::fromStdString(*error) : QString();
    if (line->toolTip() == plainToolTip(raw))
        return; // the same error: its sentence is already there
    line->setText(
        error ? QString::fromStdString(FriendlyMessage::text(*error, FriendlyMessage::Context::action)) : QString());
    line->setToolTip(plainToolTip(raw));
}

QProgressBar *busyIndicator(QWidget *parent)
{
    QProgressBar *progress = busyBar({16, 16}, parent);
    progress->hide();
    return progress;
}

} // namespace quarnvel
