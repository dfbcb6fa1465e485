#include "ui/ToolDetailsSheet.h"

#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace quarnvel {

namespace {

constexpr int sheetWidth = 560;
constexpr int padding = 28;
constexpr int tallestList = 300;

QLabel *lineLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    QLabel *label = plainLabel(text, font, colour, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// One row per line; a line of a path and its message shows the path in the fixed font and
// the message below it, as the other skipped-item lists do.
QWidget *detailRows(const QStringList &lines)
{
    QFont pathFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    pathFont.setPixelSize(11);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    for (const QString &line : lines) {
        auto *row = new QVBoxLayout;
        row->setSpacing(3);
        const qsizetype lineEnd = line.indexOf(QLatin1Char('\n'));
        if (lineEnd < 0) {
            row->addWidget(lineLabel(line, QVStyle::systemFont(12), QVStyle::text(), content));
        } else {
            row->addWidget(lineLabel(line.left(lineEnd), pathFont, QVStyle::text(), content));
            row->addWidget(lineLabel(line.mid(lineEnd + 1), QVStyle::systemFont(12), QVStyle::secondaryText(), content));
        }
        column->addLayout(row);
    }
    column->addStretch(1);
    return content;
}

} // namespace

ToolDetailsSheet::ToolDetailsSheet(const QString &title, const QStringList &lines, QWidget *parent)
    : QDialog(parent)
{
    setObjectName("qv-tool-details");
    QVBoxLayout *column = sheetColumn(this, sheetWidth, padding, 16);
    fillWithBackgroundBase(this);
    column->addWidget(sheetHeading(title, this));
    QWidget *rows = detailRows(lines);
    m_lines = new QScrollArea(this);
    m_lines->setWidget(rows);
    m_lines->setWidgetResizable(true);
    m_lines->setFrameShape(QFrame::NoFrame);
    m_lines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lines->viewport()->setAutoFillBackground(false);
    rows->setAutoFillBackground(false);
    // As tall as its lines, up to a height that scrolls.
    const int needed = rows->layout()->totalHeightForWidth(sheetWidth - 2 * padding);
    m_lines->setFixedHeight(std::clamp(needed, 20, tallestList));
    column->addWidget(m_lines);
    m_done = addDoneRow(column, this);
}

} // namespace quarnvel
