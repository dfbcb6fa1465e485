#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QListView;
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

protected:
    // A click on a row selects it, on its eye previews it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    FileSearchController &m_search;
    HitMenu m_menu;
    HitAction m_preview;
    std::unique_ptr<FileSearchListModel> m_model;
    QProgressBar *m_busy;
    QLabel *m_status;
    QPushButton *m_stop;
    QListView *m_list;
};

} // namespace quarnvel
