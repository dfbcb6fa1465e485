#pragma once

#include "foundation/DateTexts.h"
#include "ui/ByteFormatter.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QCheckBox;

class QVBoxLayout;

namespace quarnvel {

class ActivityHistory;
class AppPreferences;
struct ActivityRecord;

// The Activity page: what each cleanup freed, a twelve-week chart, the recent cleanups,
// the weekly reminder and "Clear history…". It reloads the history each time it is shown.
class ActivityView : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of history.
    ActivityView(ActivityHistory *history, AppPreferences &preferences, DateTexts dates, ByteFormatter formatBytes,
        QWidget *parent = nullptr);

    [[nodiscard]] ActivityHistory &activityHistory() const { return *m_history; }
    // The clear confirmation while it is shown.
    [[nodiscard]] QMessageBox *clearConfirmation() const { return m_confirmation; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    [[nodiscard]] QWidget *emptyState();
    [[nodiscard]] QWidget *history();
    [[nodiscard]] QWidget *summaryLine();
    [[nodiscard]] QWidget *chart();
    [[nodiscard]] QWidget *recordRow(const ActivityRecord &record);
    [[nodiscard]] QCheckBox *reminderToggle();
    [[nodiscard]] QString size(std::int64_t bytes) const;
    void confirmClear();

    ActivityHistory *m_history;
    AppPreferences &m_preferences;
    DateTexts m_dates;
    ByteFormatter m_formatBytes;
    QVBoxLayout *m_column;
    QWidget *m_content = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace quarnvel
