#pragma once

#include <QKeySequence>
#include <QWidget>

#include <functional>

class QAction;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;

namespace quarnvel {

class AnalyzeController;
class FileSearchController;
class QVIconButton;

// The bar above the main view: the path of crumbs and opened groups, the scan status, the
// search field, Get Info and Scan again.
class AnalyzeBreadcrumbBar : public QWidget {
    Q_OBJECT
public:
    AnalyzeBreadcrumbBar(AnalyzeController &analyze, FileSearchController &search, std::function<void()> getInfo,
        QWidget *parent = nullptr);

    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QLineEdit *searchField() const { return m_find; }
    [[nodiscard]] QVIconButton *getInfoButton() const { return m_info; }
    // The keys of Get Info, named in its tooltip.
    [[nodiscard]] static QKeySequence getInfoKeys();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildPath();
    void refreshStatus();
    // The menu of folder grants, offered while grants exist or a folder was protected.
    void refreshExactSizes();

    AnalyzeController &m_analyze;
    FileSearchController &m_search;
    QHBoxLayout *m_path;
    QProgressBar *m_progress;
    QLabel *m_status;
    QToolButton *m_exactSizes;
    QAction *m_forgetFolders = nullptr;
    QLineEdit *m_find;
    QToolButton *m_clear;
    QVIconButton *m_info;
    QVIconButton *m_refresh;
};

} // namespace quarnvel
