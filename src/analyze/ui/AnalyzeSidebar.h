#pragma once

#include "analyze/disposal/AnalyzeTrashPlan.h"
#include "analyze/engine/AnalyzeModel.h"
#include "analyze/ui/AnalyzeRowList.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace quarnvel {

class AnalyzeController;
class AnalyzeListModel;
class QVCard;
class QVFractionBar;

// The page's left column: title and disk menu, disk usage, summary and growth, the mode
// switch, the rows of the current level and the status footer.
class AnalyzeSidebar : public QWidget {
    Q_OBJECT
public:
    using EntryMenu = std::function<void(const AnalyzeEntry &, const QPoint &globalPosition)>;

    AnalyzeSidebar(AnalyzeController &analyze, AnalyzeListModel &model, EntryMenu menu, QWidget *parent = nullptr);

    [[nodiscard]] QListView *rows() const { return m_rows; }
    // "240 / 500 GB", "255 GB free · 48% used" for a volume.
    [[nodiscard]] static std::pair<QString, QString> usageTexts(const AnalyzeVolumeUsage &volume);
    // What became of the last item moved or deleted, as the footer says it.
    [[nodiscard]] static QString outcomeText(const AnalyzeTrashReceipt &receipt);

private:
    void refresh();

    AnalyzeController &m_analyze;
    EntryMenu m_menu;
    QToolButton *m_disks;
    QVCard *m_usage;
    QLabel *m_usageName;
    QLabel *m_usageFigures;
    QVFractionBar *m_usageBar;
    QLabel *m_usageFree;
    QLabel *m_summary;
    QLabel *m_growth;
    QWidget *m_modes;
    QPushButton *m_thisFolder;
    QPushButton *m_biggestFiles;
    QLabel *m_heading;
    AnalyzeRowList *m_rows;
};

} // namespace quarnvel
