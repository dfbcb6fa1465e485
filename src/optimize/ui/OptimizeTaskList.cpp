/*
 * Lays out the planned tasks as rows in up to three columns. setTasks keeps the list and one
 * container widget for its rows; a changed list replaces the container whole, so no row outlives
 * the tasks it was made for.
 */
#include "optimize/ui/OptimizeTaskList.h"

#include "optimize/controller/OptimizeTaskNotes.h"
#include "optimize/controller/OptimizeTitles.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quarnvel {

namespace {

// Small enough that every task of a run fits between the planet and the button.
constexpr int columns = 3;
constexpr int columnWidth = 300;

// As tall as its wrapped lines at the column's width, so no row is squeezed.
QLabel *rowLabel(const QString &text, int pixelSize, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(QVStyle::systemFont(pixelSize));
    label->setFixedWidth(columnWidth);
    // Wrapping and font must be set before this, since the wrapped height depends on them.
    label->setFixedHeight(label->heightForWidth(columnWidth));
    setTextColour(label, colour);
    return label;
}

QWidget *taskRow(TuneUpTask task, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("qv-optimize-task-") + QString::fromUtf8(toString(task)));
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *title = rowLabel(shownTitle(task), 12, QVStyle::text(), row);
    title->setObjectName(QStringLiteral("qv-optimize-task-title"));
    layout->addWidget(title);
    QString accessible = title->text();
    if (const QString note = OptimizeTaskNotes::beforeRun(task); !note.isEmpty()) {
        auto *line = rowLabel(note, 11, QVStyle::secondaryText(), row);
        line->setObjectName(QStringLiteral("qv-optimize-task-note"));
        layout->addWidget(line);
        // Title and note are joined, so the row's accessible name holds both.
        accessible += QStringLiteral(". ") + note;
    }
    row->setAccessibleName(accessible);
    return row;
}

} // namespace

OptimizeTaskList::OptimizeTaskList(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("qv-optimize-tasks"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void OptimizeTaskList::setTasks(const std::vector<TuneUpTask> &tasks)
{
    // The null check lets the first call through even with an empty list, which equals the initial
    // m_tasks.
    if (m_rows && tasks == m_tasks)
        return;
    m_tasks = tasks;
    // Takes the old rows and their layouts with it, so no pointer to a row may be kept across
    // calls. On the first call it is null, which delete accepts.
    delete m_rows;
    m_rows = new QWidget(this);
    auto *across = new QHBoxLayout(m_rows);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(20);
    // Down each column in the run's order; a row's note lengthens only its own column.
    const std::size_t perColumn = (m_tasks.size() + columns - 1) / columns;
    QVBoxLayout *down = nullptr;
    for (std::size_t i = 0; i < m_tasks.size(); ++i) {
        // Rounded up, 7 tasks give (7 + 2) / 3 = 3 per column, so the columns hold 3, 3 and 1; 4
        // tasks fill just two columns of 2. With no tasks perColumn is 0, but the loop body does
        // not run and nothing is divided by it.
        if (i % perColumn == 0) {
            down = new QVBoxLayout;
            down->setSpacing(3);
            across->addLayout(down);
        }
        down->addWidget(taskRow(m_tasks[i], m_rows));
    }
    // The cast relies on across holding nothing but vertical box layouts. The stretch takes up
    // spare height, so shorter columns keep their rows at the top.
    for (int i = 0; i < across->count(); ++i)
        static_cast<QVBoxLayout *>(across->itemAt(i)->layout())->addStretch(1);
    layout()->addWidget(m_rows);
    updateGeometry();
}

} // namespace quarnvel
