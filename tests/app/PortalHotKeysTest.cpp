#include "app/GlobalShortcutController.h"
#include "app/PortalHotKeys.h"
#include "platform/PropertyListStore.h"
#include "support/ServerProcess.h"
#include "support/TemporaryFolder.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

namespace quarnvel::test {

// One entry of the portal's list of bound shortcuts, a(sa{sv}).
struct BoundShortcut {
    QString id;
    QVariantMap properties;
};

inline QDBusArgument &operator<<(QDBusArgument &argument, const BoundShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument &operator>>(const QDBusArgument &argument, BoundShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace quarnvel::test

Q_DECLARE_METATYPE(quarnvel::test::BoundShortcut)

namespace quarnvel {
namespace {

using test::BoundShortcut;

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The desktop's shortcut portal as far as the back end uses it: it answers every request
// at once, remembers what was bound and can press a shortcut.
class FakePortal : public QDBusVirtualObject {
public:
    explicit FakePortal(QDBusConnection bus) : m_bus(std::move(bus)) { }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        const QString member = message.member();
        if (member == "Get") {
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
            return true;
        }
        if (member == "Close") {
            const QMutexLocker lock(&m_mutex);
            m_closed << message.path();
            m_bus.send(message.createReply());
            return true;
        }
        // The request path the caller predicted from its unique name and token.
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().last());
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString token = options.value("handle_token").toString();
        const QString request = portalPath + "/request/" + sender + "/" + token;
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QVariantMap results;
        QString bound;
        if (member == "CreateSession") {
            const QString session = portalPath + "/session/" + sender + "/" + token;
            results.insert("session_handle", session);
            const QMutexLocker lock(&m_mutex);
            m_session = session;
        } else if (member == "BindShortcuts") {
            const QDBusArgument list = message.arguments().at(1).value<QDBusArgument>();
            QStringList triggers;
            QList<BoundShortcut> accepted;
            const QMutexLocker lock(&m_mutex);
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap properties;
                list.beginStructure();
                list >> id >> properties;
                list.endStructure();
                triggers << id + "=" + properties.value("preferred_trigger").toString();
                if (!m_refused.contains(id))
                    accepted.append({id, {{"trigger_description", properties.value("preferred_trigger")}}});
            }
            list.endArray();
            bound = triggers.join(',');
            results.insert("shortcuts", QVariant::fromValue(accepted));
        }
        QDBusMessage response = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
        response << 0u << results;
        m_bus.send(response);
        // Recorded once the answer is on its way: a test that sees the binding and then presses
        // a key sends the press after the answer, so the application takes it.
        if (member == "BindShortcuts") {
            const QMutexLocker lock(&m_mutex);
            m_bindings << bound;
        }
        return true;
    }

    void press(const QString &id)
    {
        QDBusMessage activated
            = QDBusMessage::createSignal(portalPath, "org.freedesktop.portal.GlobalShortcuts", "Activated");
        activated << QVariant::fromValue(QDBusObjectPath(session())) << id << qulonglong(0) << QVariantMap();
        m_bus.send(activated);
    }

    // Shortcuts the portal leaves out of its answer from now on, as when the user declines them.
    void refuse(const QStringList &ids)
    {
        const QMutexLocker lock(&m_mutex);
        m_refused = ids;
    }

    QString session()
    {
        const QMutexLocker lock(&m_mutex);
        return m_session;
    }
    QStringList bindings()
    {
        const QMutexLocker lock(&m_mutex);
        return m_bindings;
    }
    QStringList closed()
    {
        const QMutexLocker lock(&m_mutex);
        return m_closed;
    }

private:
    QDBusConnection m_bus;
    QMutex m_mutex;
    QString m_session;
    QStringList m_bindings;
    QStringList m_closed;
    QStringList m_refused;
};

// The portal answers from its own thread, so the back end's one blocking call returns.
struct PortalThread {
    explicit PortalThread(const QString &address)
        : bus(QDBusConnection::connectToBus(address, "portal"))
        , portal(bus)
    {
        thread.start();
        portal.moveToThread(&thread);
        QMetaObject::invokeMethod(
            &portal,
            [this] {
                registered = bus.registerService("org.freedesktop.portal.Desktop")
                    && bus.registerVirtualObject(portalPath, &portal, QDBusConnection::SubPath);
            },
            Qt::BlockingQueuedConnection);
    }
    ~PortalThread()
    {
        QMetaObject::invokeMethod(&portal, [this] { bus.unregisterObject(portalPath); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        QDBusConnection::disconnectFromBus("portal");
    }
    QThread thread;
    QDBusConnection bus;
    FakePortal portal;
    bool registered = false;
};

TEST(PortalHotKeys, TriggersNameKeysAsTheDesktopDoes)
{
    EXPECT_EQ(PortalHotKeys::trigger(0x77, 0x1000 | 0x0800 | 0x0100), "CTRL+ALT+LOGO+w");
    EXPECT_EQ(PortalHotKeys::trigger(0xff1b, 0x1000 | 0x0200 | 0x0800), "SHIFT+CTRL+ALT+Escape");
    EXPECT_EQ(PortalHotKeys::trigger(0xffc2, 0x1000 | 0x0800), "CTRL+ALT+F5");
    EXPECT_EQ(PortalHotKeys::trigger(0x10ffff, 0x1000 | 0x0800), "");
}

// A private session bus with the fake portal on it.
class PortalHotKeysOverBus : public testing::Test {
protected:
    void SetUp() override
    {
        qDBusRegisterMetaType<BoundShortcut>();
        qDBusRegisterMetaType<QList<BoundShortcut>>();
        if (bus.report().empty())
            GTEST_SKIP() << "no private D-Bus daemon could start here";
        address = QString::fromStdString(bus.report());
        server.emplace(address);
        ASSERT_TRUE(server->registered);
    }

    test::ServerProcess bus {{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"}};
    QString address;
    std::optional<PortalThread> server;
};

TEST_F(PortalHotKeysOverBus, BindsThroughThePortalAndReportsItsPresses)
{
    FakePortal &portal = server->portal;

    test::TemporaryFolder folder;
    // However the test ends, so that the next one gets a connection of its own.
    const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus("client"); });
    {
        GlobalShortcutController shortcuts(std::make_shared<PropertyListStore>(folder / "prefs.plist"),
            std::make_unique<PortalHotKeys>(QDBusConnection::connectToBus(address, "client")));
        std::vector<DesktopShortcutAction> pressed;
        shortcuts.setOnAction([&pressed](DesktopShortcutAction action) { pressed.push_back(action); });
        shortcuts.start();
        EXPECT_TRUE(shortcuts.failures().empty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !portal.bindings().isEmpty(); }, 10'000));
        EXPECT_EQ(portal.bindings().front(), "1=CTRL+ALT+LOGO+w,2=CTRL+ALT+LOGO+Escape");

        // A change reaches the portal as one new binding.
        shortcuts.set(std::nullopt, DesktopShortcutAction::stayAwake);
        ASSERT_TRUE(QTest::qWaitFor([&] { return portal.bindings().size() == 2; }, 10'000));
        EXPECT_EQ(portal.bindings().back(), "2=CTRL+ALT+LOGO+Escape");

        portal.press("2");
        portal.press("1"); // no longer bound: ignored
        portal.press("2");
        ASSERT_TRUE(QTest::qWaitFor([&] { return pressed.size() == 2; }, 10'000));
        EXPECT_EQ(pressed,
            (std::vector<DesktopShortcutAction> {DesktopShortcutAction::cleanScreen, DesktopShortcutAction::cleanScreen}));

        // A shortcut the portal leaves out of its answer is not registered: its press is
        // ignored and the row says why.
        portal.refuse({"3"});
        shortcuts.set(DesktopShortcutBinding {40, DesktopShortcutBinding::control | DesktopShortcutBinding::option, "K"},
            DesktopShortcutAction::mainWindow);
        EXPECT_TRUE(shortcuts.failures().empty()) << "nothing is known before the answer";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shortcuts.failures().empty(); }, 10'000));
        EXPECT_EQ(portal.bindings().back(), "2=CTRL+ALT+LOGO+Escape,3=CTRL+ALT+k");
        EXPECT_EQ(shortcuts.failures(),
            (std::map<DesktopShortcutAction, QString> {
                {DesktopShortcutAction::mainWindow, "Another app or the system is using this shortcut. Choose another."}}));
        portal.press("3");
        portal.press("2");
        ASSERT_TRUE(QTest::qWaitFor([&] { return pressed.size() == 3; }, 10'000));
        QCoreApplication::processEvents();
        EXPECT_EQ(pressed.back(), DesktopShortcutAction::cleanScreen);
        EXPECT_EQ(pressed.size(), 3u);

        shortcuts.stop();
        EXPECT_TRUE(QTest::qWaitFor([&] { return portal.closed() == QStringList {portal.session()}; }, 10'000));
    }
}

// The session's answer can come before the first shortcuts are handed over: the portal
// still gets them as one binding.
TEST_F(PortalHotKeysOverBus, ShortcutsHandedOverAfterTheSessionAnsweredAreBoundOnce)
{
    const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus("early"); });
    {
        QDBusConnection client = QDBusConnection::connectToBus(address, "early");
        PortalHotKeys hotKeys(client);
        ASSERT_EQ(hotKeys.start(), 0);
        // The portal handles calls in order, so once this returns, its answer to the session
        // waits in the event queue ahead of the shortcuts below.
        QDBusMessage version = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", portalPath,
            "org.freedesktop.DBus.Properties", "Get");
        version << "org.freedesktop.portal.GlobalShortcuts" << "version";
        ASSERT_EQ(client.call(version).type(), QDBusMessage::ReplyMessage);
        ASSERT_TRUE(hotKeys.grab(1, 0x77, 0x1000 | 0x0800 | 0x0100));
        ASSERT_TRUE(hotKeys.grab(2, 0xff1b, 0x1000 | 0x0800 | 0x0100));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server->portal.bindings().isEmpty(); }, 10'000));
        // A second binding would be sent by now, and the portal takes it before it answers.
        QCoreApplication::processEvents();
        ASSERT_EQ(client.call(version).type(), QDBusMessage::ReplyMessage);
        EXPECT_EQ(server->portal.bindings(), QStringList {"1=CTRL+ALT+LOGO+w,2=CTRL+ALT+LOGO+Escape"});
    }
}

TEST(PortalHotKeys, WithoutThePortalShortcutsAreUnavailable)
{
    test::ServerProcess bus({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"});
    if (bus.report().empty())
        GTEST_SKIP() << "no private D-Bus daemon could start here";
    {
        PortalHotKeys hotKeys(QDBusConnection::connectToBus(QString::fromStdString(bus.report()), "empty"));
        EXPECT_EQ(hotKeys.start(), -1);
        EXPECT_EQ(hotKeys.eventDescriptor(), -1);
    }
    QDBusConnection::disconnectFromBus("empty");
    PortalHotKeys disconnected(QDBusConnection(QStringLiteral("nowhere")));
    EXPECT_EQ(disconnected.start(), -1);
}

} // namespace
} // namespace quarnvel
