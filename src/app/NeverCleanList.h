#pragma once

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace quarnvel {

class CleanController;

// The never-clean list of the settings sheet: the kept-out paths in code-point order, each
// with "Allow cleaning", or the empty state; it follows the controller's list as it changes.
class NeverCleanList : public QWidget {
    Q_OBJECT
public:
    NeverCleanList(CleanController &clean, std::function<void()> onBack, QWidget *parent = nullptr);

private:
    void fill();

    CleanController &m_clean;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_column;
};

} // namespace quarnvel
