/*
 * Registers global shortcuts with the desktop portal over D-Bus and hands presses and refusals to
 * a reader that waits on an eventfd. start() asks for a session; grab() and release() only edit
 * m_triggers and queue a binding, which bind() sends once a session exists. Each request is
 * answered later by a Response signal, and the answer to a binding sorts the ids into m_bound or
 * m_refusals. Presses count only for ids in m_bound. The reader wakes on eventDescriptor() and
 * then collects both lists.
 */
#include "app/PortalHotKeys.h"

#include "app/DesktopShortcutBinding.h"
#include "app/ShortcutKeys.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>

#include <sys/eventfd.h>
#include <unistd.h>

namespace quarnvel {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
constexpr int versionTimeout = 2000; // ms; the launch does not wait longer for a missing service

// One entry of BindShortcuts' a(sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// Writes the string and the map inside one structure, in the order of the signature (sa{sv}); the
// reading operator below must keep the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

} // namespace quarnvel

// The macro specialises a Qt template and has to stand at global scope, which is why the namespace
// closes before it and opens again after it.
Q_DECLARE_METATYPE(quarnvel::PortalShortcut)

namespace quarnvel {

PortalHotKeys::PortalHotKeys(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // Qt can only marshal custom types it has registered, so both the entry and its list must be
    // known before bind() sends them.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

PortalHotKeys::~PortalHotKeys()
{
    stop();
}

// Prefixes come in a fixed order, so shift and command with a key named "w" give "SHIFT+LOGO+w".
// An unnamed key gives an empty text even with modifiers set, and grab() takes that as a refusal.
QString PortalHotKeys::trigger(std::uint32_t keysym, std::uint32_t modifiers)
{
    const auto name = ShortcutKeys::keysymName(keysym);
    if (!name)
        return {};
    QString text;
    if (modifiers & DesktopShortcutBinding::shift)
        text += QStringLiteral("SHIFT+");
    if (modifiers & DesktopShortcutBinding::control)
        text += QStringLiteral("CTRL+");
    if (modifiers & DesktopShortcutBinding::option)
        text += QStringLiteral("ALT+");
    if (modifiers & DesktopShortcutBinding::command)
        text += QStringLiteral("LOGO+");
    return text + QString::fromStdString(*name);
}

// The counter rises before use, so the first token is "quarnvel1". A fresh number for each request
// keeps its Response apart from earlier ones.
QString PortalHotKeys::nextToken()
{
    return QStringLiteral("quarnvel%1").arg(++m_tokens);
}

QString PortalHotKeys::requestPath(const QString &token) const
{
    // The portal names a request after the caller's unique name and the caller's token, so
    // the answer can be awaited before the call goes out.
    QString sender = m_bus.baseService().mid(1);
    // A unique name of ":1.42" has lost its colon by now and becomes "1_42"; with the first token
    // the path ends in "/request/1_42/quarnvel1".
    sender.replace(u'.', u'_');
    return portalPath + QStringLiteral("/request/") + sender + u'/' + token;
}

// Call this before sending the request: a Response emitted before the subscription would be
// missed. The path stays in request so that forgetResponse() can undo exactly this connection.
QString PortalHotKeys::awaitResponse(QString &request, const char *slot)
{
    const QString token = nextToken();
    request = requestPath(token);
    m_bus.connect(portalService, request, requestInterface, QStringLiteral("Response"), this, slot);
    return token;
}

void PortalHotKeys::forgetResponse(QString &request, const char *slot)
{
    m_bus.disconnect(portalService, request, requestInterface, QStringLiteral("Response"), this, slot);
    request.clear();
}

// Returns 0 when running and -1 without a bus, an eventfd or an answering portal. Success means
// that the session was requested, not that it exists; shortcuts grabbed in the meantime wait in
// m_triggers.
int PortalHotKeys::start()
{
    if (m_started)
        return 0;
    if (!m_bus.isConnected() || m_wake.get() < 0)
        return -1;
    QDBusMessage version = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    version << shortcutsInterface << QStringLiteral("version");
    // The version serves as a probe: any proper reply shows that the interface is there, and its
    // value is not used. This is the one call that blocks.
    const QDBusMessage answer = m_bus.call(version, QDBus::Block, versionTimeout);
    if (answer.type() != QDBusMessage::ReplyMessage)
        return -1;
    m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
        SLOT(activated(QDBusMessage)));
    const QString token = awaitResponse(m_pendingRequest, SLOT(sessionCreated(uint, QVariantMap)));
    QDBusMessage create = QDBusMessage::createMethodCall(
        portalService, portalPath, shortcutsInterface, QStringLiteral("CreateSession"));
    create << QVariantMap {{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), token}};
    (void)m_bus.asyncCall(create); // the answer comes as the request's Response
    m_started = true;
    return 0;
}

void PortalHotKeys::sessionCreated(uint response, const QVariantMap &results)
{
    forgetResponse(m_pendingRequest, SLOT(sessionCreated(uint, QVariantMap)));
    if (!m_started || response != 0)
        return;
    // bind() does nothing while this handle is empty, so it has to be set before the call below.
    m_session = results.value(QStringLiteral("session_handle")).toString();
    // Shortcuts handed over before this answer are bound by the binding already queued.
    if (!m_bindQueued)
        bind();
}

void PortalHotKeys::scheduleBind()
{
    // Changes made together (a release and a grab) reach the portal as one binding.
    if (m_bindQueued)
        return;
    m_bindQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before binding, so that a change made from here on queues a binding of its
            // own.
            m_bindQueued = false;
            bind();
        },
        Qt::QueuedConnection);
}

// Sends the whole of m_triggers each time, not the difference, so a released shortcut is simply
// absent from the next list.
void PortalHotKeys::bind()
{
    if (m_session.isEmpty())
        return;
    QList<PortalShortcut> shortcuts;
    for (const auto &[id, trigger] : m_triggers) {
        const auto action = desktopShortcutAction(id);
        // Ids travel as decimal text: 3 goes out as "3" and is turned back into a number when the
        // portal names it.
        shortcuts.append({QString::number(id),
            {{QStringLiteral("description"), action ? accessibilityLabel(*action) : QString()},
                {QStringLiteral("preferred_trigger"), trigger}}});
    }
    // Until the portal answers this binding, nothing counts as registered.
    forgetBind();
    m_bound.clear();
    const QString token = awaitResponse(m_bindRequest, SLOT(shortcutsBound(uint, QVariantMap)));
    QDBusMessage bindCall = QDBusMessage::createMethodCall(
        portalService, portalPath, shortcutsInterface, QStringLiteral("BindShortcuts"));
    bindCall << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << QString()
             << QVariantMap {{QStringLiteral("handle_token"), token}};
    (void)m_bus.asyncCall(bindCall); // the portal may ask the user; its answer comes as the request's Response
}

// Drops the subscription of a binding still unanswered, so a late answer to a replaced one no
// longer reaches shortcutsBound(). With none outstanding it does nothing.
void PortalHotKeys::forgetBind()
{
    if (m_bindRequest.isEmpty())
        return;
    forgetResponse(m_bindRequest, SLOT(shortcutsBound(uint, QVariantMap)));
}

// Compares the portal's list with what was asked for: with triggers 1 and 2 and only "1" listed, 1
// becomes bound and 2 refused. A non-zero response leaves the list empty, so every trigger is
// refused.
void PortalHotKeys::shortcutsBound(uint response, const QVariantMap &results)
{
    forgetBind();
    // A newer binding is on its way; its answer is the one that counts.
    if (!m_started || m_bindQueued)
        return;
    std::set<std::uint32_t> listed;
    if (response == 0) {
        const QDBusArgument list = results.value(QStringLiteral("shortcuts")).value<QDBusArgument>();
        // A missing or differently typed entry fails this check and counts as an empty list.
        if (list.currentType() == QDBusArgument::ArrayType) {
            list.beginArray();
            while (!list.atEnd()) {
                PortalShortcut shortcut;
                list >> shortcut;
                bool number = false;
                const uint id = shortcut.id.toUInt(&number);
                if (number)
                    listed.insert(id);
            }
            list.endArray();
        }
    }
    for (const auto &[id, trigger] : m_triggers) {
        if (listed.contains(id))
            m_bound.insert(id);
        else
            m_refusals.push_back(id);
    }
    if (!m_refusals.empty())
        wake();
}

void PortalHotKeys::stop()
{
    if (!m_started)
        return;
    m_bus.disconnect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
        SLOT(activated(QDBusMessage)));
    // The session is closed while its handle is still known; the handle is cleared only
    // afterwards.
    if (!m_session.isEmpty()) {
        (void)m_bus.asyncCall(QDBusMessage::createMethodCall(
            portalService, m_session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    }
    forgetBind();
    m_session.clear();
    m_triggers.clear();
    m_bound.clear();
    m_refusals.clear();
    m_started = false;
}

// True means that the shortcut was queued, not that the portal agreed; a refusal turns up later in
// takeRefusals(). Grabbing an id again replaces its trigger.
bool PortalHotKeys::grab(std::uint32_t id, std::uint32_t keysym, std::uint32_t modifiers)
{
    const QString text = trigger(keysym, modifiers);
    if (!m_started || text.isEmpty())
        return false;
    m_triggers[id] = text;
    scheduleBind();
    return true;
}

void PortalHotKeys::release(std::uint32_t id)
{
    // Unbinding comes first, so presses of this id are ignored at once, even before the portal has
    // received the shorter list. An unknown id queues nothing.
    m_bound.erase(id);
    if (m_triggers.erase(id) > 0)
        scheduleBind();
}

void PortalHotKeys::activated(const QDBusMessage &signal)
{
    // (session handle, shortcut id, timestamp, options)
    const QList<QVariant> arguments = signal.arguments();
    if (arguments.size() < 2)
        return;
    const QString session = qdbus_cast<QDBusObjectPath>(arguments.at(0)).path();
    bool number = false;
    const uint id = arguments.at(1).toString().toUInt(&number);
    // Signals for another session, ids that are not numbers and shortcuts not currently bound are
    // dropped here.
    if (session != m_session || !number || !m_bound.contains(id))
        return;
    m_presses.push_back(id);
    wake();
}

void PortalHotKeys::wake()
{
    const std::uint64_t one = 1;
    (void)::write(m_wake.get(), &one, sizeof one); // a full counter still wakes the reader
}

int PortalHotKeys::eventDescriptor() const
{
    return m_started ? m_wake.get() : -1;
}

// Reading resets the eventfd to zero, however many wakes it had added up: three wakes need one
// read. Wakes for refusals are cleared too, so a reader must call takeRefusals() on the same
// wake-up.
std::vector<std::uint32_t> PortalHotKeys::takePresses()
{
    std::uint64_t count = 0;
    (void)::read(m_wake.get(), &count, sizeof count); // empty when nothing was pressed
    return std::exchange(m_presses, {});
}

// Leaves the eventfd alone; only takePresses() quiets it.
std::vector<std::uint32_t> PortalHotKeys::takeRefusals()
{
    return std::exchange(m_refusals, {});
}

} // namespace quarnvel
