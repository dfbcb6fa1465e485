#pragma once

#include "foundation/RecoveryJournal.h"
#include "foundation/qt/ControllerTask.h"
#include "platform/TrashLocation.h"

#include <QObject>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarnvel {

// What the Recover sheet shows and does: the journal's cleanups, the outcome of the last
// put back and the cleanups whose items are shown. Lives while the sheet is open; main
// thread only. The journal is read and the items moved off the main thread (the
// journal's own locks serialise that with features that record moves); changed follows.
class RecoverFiles : public QObject {
    Q_OBJECT
public:
    using EntryHandler = std::function<void(const RecoveryEntry &)>;
    using FolderOpener = std::function<void(const std::string &folder)>;

    // activityLog: the history each put back is told to, so it stops counting those items
    // as cleaned; onPutBack hears of every entry that came back, by a put back here or, as a
    // load finds, by another program's; openFolder shows a folder
    // in the desktop's file manager.
    RecoverFiles(std::string journal, std::string activityLog, TrashLocation location, EntryHandler onPutBack,
        FolderOpener openFolder, QObject *parent = nullptr);

    [[nodiscard]] const std::vector<RecoveryBatch> &batches() const { return m_batches; }
    [[nodiscard]] const std::optional<std::string> &message() const { return m_message; }
    // Some records of the journal could not be read at the last load (RecoveryReading), and
    // the user has not dismissed the notice of them.
    [[nodiscard]] bool someUnread() const { return !m_unread.empty(); }
    // A cleanup shows its items when the user opened it or when it holds exactly one.
    [[nodiscard]] bool isOpen(const RecoveryBatch &batch) const;

    void load();
    void toggle(const RecoveryBatch &batch);
    void putBack(const RecoveryEntry &entry);
    void putBack(const RecoveryBatch &batch);
    void openTrash();
    // Shows the folder that keeps the damaged records in the file manager.
    void showDamagedRecords();
    // The notice of the damaged records now kept stays dismissed, after a restart too.
    void dismissUnread();
    // A read or put back has not come back yet.
    [[nodiscard]] bool busy() const { return m_pending > 0; }
    // A put back runs: no other starts until it has come back, so no item is moved twice.
    [[nodiscard]] bool puttingBack() const { return m_puttingBack; }

signals:
    void changed();

private:
    void report(const RecoveryBatch &batch, const PutBackBatchResult &result);

    std::string m_journal;
    std::string m_activityLog;
    TrashLocation m_location;
    EntryHandler m_onPutBack;
    FolderOpener m_openFolder;
    std::vector<RecoveryBatch> m_batches;
    std::optional<std::string> m_message;
    std::set<std::string> m_expanded;
    std::vector<DamagedRecords> m_damaged;
    std::vector<DamagedRecords> m_unread; // those of m_damaged not dismissed
    ControllerTask m_read {this};
    int m_pending = 0;
    bool m_puttingBack = false;
};

} // namespace quarnvel
