/*
 * Shows the paths that the clean controller keeps out of cleaning, below a Back button. The
 * constructor builds the top row once, while everything under it is a single widget that fill()
 * discards and builds anew from the controller's set. Allow cleaning changes nothing here
 * directly: it tells the controller, whose excludedPathsChanged signal leads back into fill().
 */
#include "app/NeverCleanList.h"

#include "clean/controller/CleanController.h"
#include "ui/QVIcon.h"
#include "ui/QVStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quarnvel {

namespace {

// The label starts without a parent; the layout it is added to gives it one. The colour goes into
// the WindowText role, which QLabel uses to draw plain text.
QLabel *centredLabel(const QString &text, const QFont &font, const QColor &colour)
{
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QWidget *emptyState()
{
    auto *state = new QWidget;
    state->setObjectName("qv-never-clean-empty");
    auto *column = new QVBoxLayout(state);
    column->setSpacing(8);
    // This stretch and the one after the labels share the spare height equally, which keeps the
    // group centred vertically.
    column->addStretch(1);
    auto *icon = new QVIcon(QStringLiteral("hand"), 40, state);
    QPalette palette = icon->palette();
    palette.setColor(QPalette::WindowText, QVStyle::secondaryText());
    icon->setPalette(palette);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(centredLabel(QObject::tr("Nothing here yet"), QVStyle::systemFont(17, QFont::Bold), QVStyle::text()));
    column->addWidget(centredLabel(QObject::tr("In Clean, right-click an item and choose Never clean this."),
        QVStyle::systemFont(12), QVStyle::secondaryText()));
    column->addStretch(1);
    return state;
}

// The full path as stored, selectable, wrapping anywhere onto at most two lines.
QWidget *pathText(const std::string &path)
{
    auto *text = new QPlainTextEdit(QString::fromStdString(path));
    text->setObjectName("qv-never-clean-path");
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    text->setWordWrapMode(QTextOption::WrapAnywhere);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->viewport()->setAutoFillBackground(false);
    text->setStyleSheet(QStringLiteral("background: transparent"));
    text->document()->setDocumentMargin(0);
    // Two lines plus 2 pixels: with a line spacing of 16 the field is 34 pixels high, whatever the
    // length of the path, so rows keep one height.
    text->setFixedHeight(2 * text->fontMetrics().lineSpacing() + 2);
    return text;
}

} // namespace

NeverCleanList::NeverCleanList(CleanController &clean, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent)
    , m_clean(clean)
    , m_column(new QVBoxLayout(this))
{
    setObjectName("qv-never-clean");
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);
    auto *top = new QHBoxLayout;
    auto *back = new QPushButton(tr("Back"), this);
    back->setObjectName("qv-never-clean-back");
    // Inside a dialog a push button is auto-default unless told otherwise, and Return could then
    // press it.
    back->setAutoDefault(false);
    connect(back, &QPushButton::clicked, this, [onBack = std::move(onBack)] { onBack(); });
    top->addWidget(back);
    top->addStretch(1);
    m_column->addLayout(top);
    connect(&m_clean, &CleanController::excludedPathsChanged, this, &NeverCleanList::fill);
    fill();
}

void NeverCleanList::fill()
{
    if (m_content) {
        m_column->removeWidget(m_content);
        // Deletion waits for the event loop because fill() may be running inside a click on one of
        // these very rows; deleting at once would destroy the button while it is still emitting.
        m_content->deleteLater();
    }
    const std::set<std::string> &paths = m_clean.excludedPaths();
    if (paths.empty()) {
        m_content = emptyState();
        m_column->addWidget(m_content, 1);
        return;
    }
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // A set of UTF-8 bytes is already in code-point order.
    for (const std::string &path : paths) {
        auto *row = new QWidget(list);
        row->setObjectName("qv-never-clean-row");
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->addWidget(pathText(path), 1);
        line->addSpacing(12);
        auto *allow = new QPushButton(tr("Allow cleaning"), row);
        allow->setObjectName("qv-never-clean-allow");
        allow->setAutoDefault(false);
        // The path is captured by value: the reference points into the controller's set, and the
        // click comes long after this loop has ended.
        connect(allow, &QPushButton::clicked, this, [this, path] { m_clean.unprotectPath(path); });
        line->addWidget(allow, 0, Qt::AlignVCenter);
        rows->addWidget(row);
    }
    // Takes up the height left over, so that a short list stays at the top with its rows
    // unstretched.
    rows->addStretch(1);
    // The scroll area now owns the list, so deleting m_content later frees the rows with it.
    scroll->setWidget(list);
    m_content = scroll;
    m_column->addWidget(m_content, 1);
}

} // namespace quarnvel
