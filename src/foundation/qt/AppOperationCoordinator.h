#pragma once

#include "foundation/AppOperationJournal.h"
#include "foundation/AppOperationKind.h"
#include "foundation/Date.h"
#include "foundation/Uuid.h"

#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quarnvel {

// How an operation shares the gate: shared ones never block anything, exclusive ones
// exclude each other.
enum class AppOperationAccess { shared, exclusive };

// The application-wide gate for long operations, on the main thread. Every admission
// and release goes to the operation journal when one is attached.
class AppOperationCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<quarnvel::AppOperationKind> active READ active NOTIFY activeChanged)
    Q_PROPERTY(std::optional<quarnvel::AppOperationKind> exclusive READ exclusive NOTIFY exclusiveChanged)
    Q_PROPERTY(std::optional<quarnvel::AppOperationCoordinator::Conflict> conflict READ conflict WRITE setConflict
            NOTIFY conflictChanged)
    Q_PROPERTY(bool quiescing READ quiescing WRITE setQuiescing NOTIFY quiescingChanged)

public:
    using Kind = AppOperationKind;

    // A refusal notice; every notice gets a new id, also when the message repeats.
    struct Conflict {
        Uuid id;
        std::string message;

        bool operator==(const Conflict &) const = default;
    };

    explicit AppOperationCoordinator(
        std::shared_ptr<AppOperationJournal> journal = nullptr, Clock clock = systemNow, QObject *parent = nullptr);

    // An admission token, or nothing when refused (while quitting, or for an exclusive
    // request while another exclusive operation runs, which publishes a conflict).
    [[nodiscard]] std::optional<Uuid> begin(Kind kind, AppOperationAccess access);
    // Releases an admission; a token that is not held is ignored.
    void end(const Uuid &token);

    // The exclusive kind if one runs, else the kind of one running shared admission.
    [[nodiscard]] std::optional<Kind> active() const { return m_active; }
    [[nodiscard]] std::optional<Kind> exclusive() const { return m_exclusive; }
    [[nodiscard]] const std::optional<Conflict> &conflict() const { return m_conflict; }
    void setConflict(std::optional<Conflict> conflict);
    [[nodiscard]] bool quiescing() const { return m_quiescing; }
    void setQuiescing(bool quiescing);

signals:
    void activeChanged();
    void exclusiveChanged();
    void conflictChanged();
    void quiescingChanged();

private:
    void journal(Kind kind, const char *event);
    void republishActive();

    std::shared_ptr<AppOperationJournal> m_journal;
    Clock m_clock;
    std::optional<Kind> m_active;
    std::optional<Kind> m_exclusive;
    std::optional<Conflict> m_conflict;
    bool m_quiescing = false;
    std::optional<Uuid> m_token;
    std::map<Uuid, Kind> m_readers;
};

} // namespace quarnvel
