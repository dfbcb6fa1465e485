/*
 * Loads the settings into members at construction and serves the plain getters from them. A setter
 * updates its member, emits the signal and then writes to the store, so a directly connected
 * listener reads the new value from the getter while the store still holds the old one. Boolean
 * settings share setFlag; the others do the same steps themselves because they convert the value
 * for storage. Write results are dropped, so a failed write leaves the new value in force in
 * memory.
 */
#include "foundation/qt/AppPreferences.h"

#include "foundation/PreferenceKeys.h"
#include "platform/PropertyListStore.h"

namespace quarnvel {

namespace keys = preferenceKeys;

// The store must not be null: the initializers below read through it. The flag fallbacks given
// here are the defaults for a user who has stored nothing.
AppPreferences::AppPreferences(std::shared_ptr<PropertyListStore> store, Clock clock, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_clock(std::move(clock))
    , m_cacheRemovalMode(cacheRemovalMode(*m_store))
    , m_showAI(flag(*m_store, keys::showAI, true))
    , m_removeAppDataToo(flag(*m_store, keys::removeAppDataToo, false))
    , m_stayOnAppList(flag(*m_store, keys::stayOnAppList, false))
    , m_language(readAppLanguage(*m_store))
    , m_keepAwakeMode(readKeepAwakeMode(*m_store))
    , m_screenDuration(readScreenCleaningDuration(*m_store))
    , m_showStayAwakeIcon(flag(*m_store, keys::keepAwakeIcon, true))
    , m_showMenuBar(flag(*m_store, keys::menuBar, true))
    , m_hideDock(flag(*m_store, keys::hideDock, false))
    , m_closeOnQuit(flag(*m_store, keys::closeOnQuit, false))
    , m_releaseFansWhenCool(flag(*m_store, keys::releaseFansWhenCool, true))
    , m_lowSpaceAlert(flag(*m_store, keys::lowSpaceAlert, true))
    , m_weeklyReminder(flag(*m_store, keys::weeklyReminder, false))
{
}

CacheRemovalMode AppPreferences::cacheRemovalMode(const PropertyListStore &store)
{
    const auto value = store.value(keys::cleanMode);
    const std::string *text = value ? value->get<std::string>() : nullptr;
    // Only the exact text "permanent" selects permanent removal. A missing value, another type or
    // an unknown word falls back to the trash, the choice that can be undone.
    return text && *text == "permanent" ? CacheRemovalMode::permanent : CacheRemovalMode::trash;
}

bool AppPreferences::flag(const PropertyListStore &store, std::string_view key, bool fallback)
{
    return readFlag(store, key, fallback);
}

QLocale AppPreferences::locale(AppLanguage language)
{
    return language == AppLanguage::english ? QLocale(QStringLiteral("en")) : QLocale::system();
}

std::optional<Date> AppPreferences::weeklyReminderSince() const
{
    // Not cached in a member, so each call reflects what the store holds at that moment.
    return readWeeklyReminderSince(*m_store);
}

void AppPreferences::store(std::string_view key, PlistValue value)
{
    (void)m_store->setValue(key, std::move(value)); // the store reports nothing back to the settings
}

// member, key and changed must belong to the same setting; their types are alike for every flag,
// so the compiler cannot catch a mix-up.
void AppPreferences::setFlag(bool &member, bool value, std::string_view key, void (AppPreferences::*changed)())
{
    member = value;
    emit(this->*changed)();
    store(key, value);
}

void AppPreferences::setCacheRemovalMode(CacheRemovalMode mode)
{
    m_cacheRemovalMode = mode;
    emit cacheRemovalModeChanged();
    store(keys::cleanMode, std::string(toString(mode)));
}

void AppPreferences::setShowAI(bool value)
{
    setFlag(m_showAI, value, keys::showAI, &AppPreferences::showAIChanged);
}

void AppPreferences::setRemoveAppDataToo(bool value)
{
    setFlag(m_removeAppDataToo, value, keys::removeAppDataToo, &AppPreferences::removeAppDataTooChanged);
}

void AppPreferences::setStayOnAppList(bool value)
{
    setFlag(m_stayOnAppList, value, keys::stayOnAppList, &AppPreferences::stayOnAppListChanged);
}

void AppPreferences::setLanguage(AppLanguage language)
{
    m_language = language;
    emit languageChanged();
    store(keys::language, std::string(toString(language)));
    // The language is kept under two keys. English also writes a one-entry list, {"en"}; any other
    // choice removes that list, so switching back from English leaves no forced language behind.
    if (language == AppLanguage::english)
        store(keys::appleLanguages, PlistValue::Array {PlistValue("en")});
    else
        (void)m_store->removeValue(keys::appleLanguages); // reports nothing back, as every write
}

void AppPreferences::setKeepAwakeMode(KeepAwakeMode mode)
{
    m_keepAwakeMode = mode;
    emit keepAwakeModeChanged();
    store(keys::keepAwakeMode, std::string(toString(mode)));
}

void AppPreferences::setScreenDuration(ScreenCleaningDuration duration)
{
    m_screenDuration = duration;
    emit screenDurationChanged();
    // Stored as a number of seconds, unlike the other enum settings, which are stored as text.
    store(keys::cleanScreenDuration, std::int64_t {seconds(duration)});
}

void AppPreferences::setShowStayAwakeIcon(bool value)
{
    setFlag(m_showStayAwakeIcon, value, keys::keepAwakeIcon, &AppPreferences::showStayAwakeIconChanged);
}

void AppPreferences::setShowMenuBar(bool value)
{
    setFlag(m_showMenuBar, value, keys::menuBar, &AppPreferences::showMenuBarChanged);
}

void AppPreferences::setHideDock(bool value)
{
    setFlag(m_hideDock, value, keys::hideDock, &AppPreferences::hideDockChanged);
}

void AppPreferences::setCloseOnQuit(bool value)
{
    setFlag(m_closeOnQuit, value, keys::closeOnQuit, &AppPreferences::closeOnQuitChanged);
}

void AppPreferences::setReleaseFansWhenCool(bool value)
{
    setFlag(m_releaseFansWhenCool, value, keys::releaseFansWhenCool, &AppPreferences::releaseFansWhenCoolChanged);
}

void AppPreferences::setLowSpaceAlert(bool value)
{
    setFlag(m_lowSpaceAlert, value, keys::lowSpaceAlert, &AppPreferences::lowSpaceAlertChanged);
}

void AppPreferences::setWeeklyReminder(bool value)
{
    // Must be computed before setFlag overwrites the member, or the change from off to on could no
    // longer be seen.
    const bool turnedOn = value && !m_weeklyReminder;
    setFlag(m_weeklyReminder, value, keys::weeklyReminder, &AppPreferences::weeklyReminderChanged);
    // Only a change from off to on stamps the time. Setting true again keeps the old date, and
    // turning the reminder off leaves it stored. The write comes after weeklyReminderChanged, so a
    // directly connected listener still reads the earlier date.
    if (turnedOn)
        store(keys::weeklyReminderSince, PlistDate {secondsSince2001(m_clock())});
}

} // namespace quarnvel
