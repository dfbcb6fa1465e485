#pragma once

#include "platform/GlobalHotKeys.h"
#include "platform/UniqueFd.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

#include <map>
#include <set>

namespace quarnvel {

// Global shortcuts through the desktop's GlobalShortcuts portal, for Wayland sessions where
// no client may grab keys. The portal owns the keys: it may ask the user to confirm them and
// reports no conflicts, so a binding it accepts for the session counts as taken.
class PortalHotKeys : public QObject, public GlobalHotKeys {
    Q_OBJECT
public:
    explicit PortalHotKeys(QDBusConnection bus, QObject *parent = nullptr);
    ~PortalHotKeys() override;

    [[nodiscard]] int start() override;
    void stop() override;
    [[nodiscard]] bool grab(std::uint32_t id, std::uint32_t keysym, std::uint32_t modifiers) override;
    void release(std::uint32_t id) override;
    [[nodiscard]] int eventDescriptor() const override;
    [[nodiscard]] std::vector<std::uint32_t> takePresses() override;
    [[nodiscard]] std::vector<std::uint32_t> takeRefusals() override;

    // The trigger text the portal expects ("CTRL+ALT+LOGO+w"); empty for a key it cannot name.
    [[nodiscard]] static QString trigger(std::uint32_t keysym, std::uint32_t modifiers);

private Q_SLOTS:
    // Slots by name: the D-Bus binding connects bus signals to nothing else.
    void sessionCreated(uint response, const QVariantMap &results);
    void shortcutsBound(uint response, const QVariantMap &results);
    void activated(const QDBusMessage &signal);

private:
    [[nodiscard]] QString nextToken();
    [[nodiscard]] QString requestPath(const QString &token) const;
    // A new token, its request's path kept in request and its Response routed to slot.
    [[nodiscard]] QString awaitResponse(QString &request, const char *slot);
    void forgetResponse(QString &request, const char *slot);
    void bind();
    void scheduleBind();
    void forgetBind();
    void wake();

    QDBusConnection m_bus;
    bool m_started = false;
    QString m_session;
    QString m_pendingRequest;
    std::map<std::uint32_t, QString> m_triggers;
    // Only what the portal's answer to the latest binding lists counts as registered.
    std::set<std::uint32_t> m_bound;
    QString m_bindRequest;
    std::vector<std::uint32_t> m_presses;
    std::vector<std::uint32_t> m_refusals;
    UniqueFd m_wake;
    unsigned m_tokens = 0;
    bool m_bindQueued = false;
};

} // namespace quarnvel
