#pragma once

#include "optimize/engine/TuneUpTask.h"

#include <QWidget>

#include <vector>

namespace quarnvel {

// What a run does, before it starts: each task's title in columns, and under the title the
// task's note where it has one.
class OptimizeTaskList : public QWidget {
    Q_OBJECT
public:
    explicit OptimizeTaskList(QWidget *parent = nullptr);

    void setTasks(const std::vector<TuneUpTask> &tasks);
    [[nodiscard]] const std::vector<TuneUpTask> &tasks() const { return m_tasks; }

private:
    std::vector<TuneUpTask> m_tasks;
    QWidget *m_rows = nullptr;
};

} // namespace quarnvel
