#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QListView;
class QProgressBar;

namespace quarnvel {

class FileSearchController;
class FileSearchListModel;
struct FileSearchHit;

// The search results of the Analyze page: a status line and the list of hits.
class FileSearchResults : public QWidget {
    Q_OBJECT
public:
    using HitMenu = std::function<void(const FileSearchHit &, const QPoint &globalPosition)>;

    FileSearchResults(FileSearchController &search, HitMenu menu, QWidget *parent = nullptr);
    ~FileSearchResults() override;

    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QListView *list() const { return m_list; }

private:
    void refresh();

    FileSearchController &m_search;
    HitMenu m_menu;
    std::unique_ptr<FileSearchListModel> m_model;
    QProgressBar *m_busy;
    QLabel *m_status;
    QListView *m_list;
};

} // namespace quarnvel
