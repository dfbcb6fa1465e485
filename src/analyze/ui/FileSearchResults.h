#pragma once

#include "analyze/ui/AnalyzeRowList.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quarnvel {

class FileSearchController;
class FileSearchListModel;
struct FileSearchHit;

// The search results of the Analyze page: a status line with the search's progress and
// its Stop, and the list of hits.
class FileSearchResults : public QWidget {
    Q_OBJECT
public:
    using HitMenu = std::function<void(const FileSearchHit &, const QPoint &globalPosition)>;
    using HitAction = std::function<void(const FileSearchHit &)>;

    // preview: the row's eye, Quick Look of that hit alone.
    FileSearchResults(FileSearchController &search, HitMenu menu, HitAction preview, QWidget *parent = nullptr);
    ~FileSearchResults() override;

    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QListView *list() const { return m_list; }

private:
    void refresh();

    FileSearchController &m_search;
    HitMenu m_menu;
    HitAction m_preview;
    std::unique_ptr<FileSearchListModel> m_model;
    QProgressBar *m_busy;
    QLabel *m_status;
    QPushButton *m_stop;
    AnalyzeRowList *m_list;
};

} // namespace quarnvel
