/*
 * Declares an in-memory copy of the user's settings, each exposed as a Qt property so that
 * bindings and C++ callers share one getter, setter and signal. The plain getters return members
 * and never touch the store. weeklyReminderSince and the static readers that take a store look at
 * the stored value on each call instead. Since the members are loaded only in the constructor, a
 * change that other code makes to the store does not reach the getters.
 */
#pragma once

#include "foundation/CacheRemovalMode.h"
#include "foundation/Date.h"
#include "foundation/PreferenceValues.h"
#include "platform/PropertyList.h"

#include <QLocale>
#include <QObject>

#include <memory>
#include <optional>
#include <string_view>

namespace quarnvel {

// A declaration is enough here because the class is used only by reference and through a shared
// pointer.
class PropertyListStore;

// The user's settings, read once from the store and written back on every
// change (also when the value is unchanged). Main thread only.
class AppPreferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(quarnvel::CacheRemovalMode cacheRemovalMode READ cacheRemovalMode WRITE setCacheRemovalMode NOTIFY
            cacheRemovalModeChanged)
    Q_PROPERTY(bool showAI READ showAI WRITE setShowAI NOTIFY showAIChanged)
    Q_PROPERTY(bool removeAppDataToo READ removeAppDataToo WRITE setRemoveAppDataToo NOTIFY removeAppDataTooChanged)
    Q_PROPERTY(bool stayOnAppList READ stayOnAppList WRITE setStayOnAppList NOTIFY stayOnAppListChanged)
    Q_PROPERTY(quarnvel::AppLanguage language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(
        quarnvel::KeepAwakeMode keepAwakeMode READ keepAwakeMode WRITE setKeepAwakeMode NOTIFY keepAwakeModeChanged)
    Q_PROPERTY(quarnvel::ScreenCleaningDuration screenDuration READ screenDuration WRITE setScreenDuration NOTIFY
            screenDurationChanged)
    Q_PROPERTY(bool showStayAwakeIcon READ showStayAwakeIcon WRITE setShowStayAwakeIcon NOTIFY showStayAwakeIconChanged)
    Q_PROPERTY(bool showMenuBar READ showMenuBar WRITE setShowMenuBar NOTIFY showMenuBarChanged)
    Q_PROPERTY(bool hideDock READ hideDock WRITE setHideDock NOTIFY hideDockChanged)
    Q_PROPERTY(bool closeOnQuit READ closeOnQuit WRITE setCloseOnQuit NOTIFY closeOnQuitChanged)
    Q_PROPERTY(bool releaseFansWhenCool READ releaseFansWhenCool WRITE setReleaseFansWhenCool NOTIFY
            releaseFansWhenCoolChanged)
    Q_PROPERTY(bool lowSpaceAlert READ lowSpaceAlert WRITE setLowSpaceAlert NOTIFY lowSpaceAlertChanged)
    Q_PROPERTY(bool weeklyReminder READ weeklyReminder WRITE setWeeklyReminder NOTIFY weeklyReminderChanged)

public:
    // Reads every setting; writes nothing.
    explicit AppPreferences(
        std::shared_ptr<PropertyListStore> store, Clock clock = systemNow, QObject *parent = nullptr);

    // The mode stored now, for callers that read it at the moment of use.
    [[nodiscard]] static CacheRemovalMode cacheRemovalMode(const PropertyListStore &store);
    // The Boolean stored under key, or fallback when none (or another type) is
    // stored.
    [[nodiscard]] static bool flag(const PropertyListStore &store, std::string_view key, bool fallback);
    // English maps to the "en" locale; any other language follows the system locale.
    [[nodiscard]] static QLocale locale(AppLanguage language);

    // Returns the loaded member, unlike the static overload, which reads the store; the two can
    // differ if something else writes the key.
    [[nodiscard]] CacheRemovalMode cacheRemovalMode() const { return m_cacheRemovalMode; }
    // True when nothing is stored, as are showStayAwakeIcon, showMenuBar, releaseFansWhenCool and
    // lowSpaceAlert. The remaining flags start as false.
    [[nodiscard]] bool showAI() const { return m_showAI; }
    [[nodiscard]] bool removeAppDataToo() const { return m_removeAppDataToo; }
    [[nodiscard]] bool stayOnAppList() const { return m_stayOnAppList; }
    [[nodiscard]] AppLanguage language() const { return m_language; }
    [[nodiscard]] KeepAwakeMode keepAwakeMode() const { return m_keepAwakeMode; }
    [[nodiscard]] ScreenCleaningDuration screenDuration() const { return m_screenDuration; }
    [[nodiscard]] bool showStayAwakeIcon() const { return m_showStayAwakeIcon; }
    [[nodiscard]] bool showMenuBar() const { return m_showMenuBar; }
    [[nodiscard]] bool hideDock() const { return m_hideDock; }
    [[nodiscard]] bool closeOnQuit() const { return m_closeOnQuit; }
    [[nodiscard]] bool releaseFansWhenCool() const { return m_releaseFansWhenCool; }
    [[nodiscard]] bool lowSpaceAlert() const { return m_lowSpaceAlert; }
    [[nodiscard]] bool weeklyReminder() const { return m_weeklyReminder; }
    // When the weekly reminder was last turned on, as stored now.
    [[nodiscard]] std::optional<Date> weeklyReminderSince() const;

    // Each setter emits and writes on every call, even for an equal value. A handler that calls
    // the same setter from its change signal must compare first, or it recurses without end.
    void setCacheRemovalMode(CacheRemovalMode mode);
    void setShowAI(bool value);
    void setRemoveAppDataToo(bool value);
    void setStayOnAppList(bool value);
    // Also writes or removes a second key that holds a language list.
    void setLanguage(AppLanguage language);
    void setKeepAwakeMode(KeepAwakeMode mode);
    void setScreenDuration(ScreenCleaningDuration duration);
    void setShowStayAwakeIcon(bool value);
    void setShowMenuBar(bool value);
    void setHideDock(bool value);
    void setCloseOnQuit(bool value);
    void setReleaseFansWhenCool(bool value);
    void setLowSpaceAlert(bool value);
    // Also records the current time when the reminder goes from off to on, which
    // weeklyReminderSince then returns.
    void setWeeklyReminder(bool value);

signals:
    // The change signals fire after the member is updated and before the store is written, so
    // handlers should use the getters, not the stored value.
    void cacheRemovalModeChanged();
    void showAIChanged();
    void removeAppDataTooChanged();
    void stayOnAppListChanged();
    void languageChanged();
    void keepAwakeModeChanged();
    void screenDurationChanged();
    void showStayAwakeIconChanged();
    void showMenuBarChanged();
    void hideDockChanged();
    void closeOnQuitChanged();
    void releaseFansWhenCoolChanged();
    void lowSpaceAlertChanged();
    void weeklyReminderChanged();

private:
    // Common path of the Boolean setters. changed points to the signal to emit, so one function
    // can serve every flag.
    void setFlag(bool &member, bool value, std::string_view key, void (AppPreferences::*changed)());
    // Ignores whether the write succeeded, so callers cannot learn of a failure.
    void store(std::string_view key, PlistValue value);

    // Must stay declared before the settings: members are initialized in declaration order, and
    // the settings are read through this pointer.
    std::shared_ptr<PropertyListStore> m_store;
    // Used only to stamp the moment the weekly reminder is turned on.
    Clock m_clock;
    CacheRemovalMode m_cacheRemovalMode;
    // The settings have no initializers of their own, so a new one must also be added to the
    // constructor's list or it starts with an indeterminate value.
    bool m_showAI;
    bool m_removeAppDataToo;
    bool m_stayOnAppList;
    AppLanguage m_language;
    KeepAwakeMode m_keepAwakeMode;
    ScreenCleaningDuration m_screenDuration;
    bool m_showStayAwakeIcon;
    bool m_showMenuBar;
    bool m_hideDock;
    bool m_closeOnQuit;
    bool m_releaseFansWhenCool;
    bool m_lowSpaceAlert;
    // Also serves as the previous state from which setWeeklyReminder detects that the reminder is
    // being turned on.
    bool m_weeklyReminder;
};

} // namespace quarnvel
