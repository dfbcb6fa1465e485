#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quarnvel {

class OptimizeController;

// The full-page results of the last Optimize run: service refreshes, then completed tasks
// by group, failures, and the quiet tasks folded under one row. Close returns to the summary.
class OptimizeDetailsView : public QWidget {
    Q_OBJECT
public:
    explicit OptimizeDetailsView(OptimizeController &optimize, QWidget *parent = nullptr);

    // The line under the title.
    [[nodiscard]] static QString resultSummary(const OptimizeController &optimize);
    // The section titles in order, for what the controller holds now.
    [[nodiscard]] QStringList sectionTitles() const;
    [[nodiscard]] bool showingSkipped() const { return m_showingSkipped; }

private:
    void reload();
    void close();
    void toggleSkipped();
    QVBoxLayout *addSection(const QString &title, std::size_t count);
    void addGlitches();
    void addTasks();

    OptimizeController &m_optimize;
    QLabel *m_title;
    QLabel *m_summary;
    QScrollArea *m_list;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QStringList m_sections;
    QWidget *m_skippedRows = nullptr; // while the quiet rows are shown
    bool m_showingSkipped = false;
    bool m_wasShown = false;
};

} // namespace quarnvel
