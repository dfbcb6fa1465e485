/*
 * Checks how preferences pass between typed accessors and a property list store. Missing values
 * and values of the wrong kind read as defaults, and reading alone creates no file. Setters write
 * through to the store, where a second AppPreferences object finds the values. The weekly reminder
 * also stores a start date, taken from a clock that the test can move.
 */
#include "foundation/qt/AppPreferences.h"

#include "foundation/PreferenceKeys.h"
#include "platform/PropertyListStore.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel {
namespace {

namespace keys = preferenceKeys;

// The order of the members matters: the store's path is built from the folder, and destruction in
// reverse order lets go of the store before the folder.
struct PreferencesFixture {
    test::TemporaryFolder folder;
    std::shared_ptr<PropertyListStore> store = std::make_shared<PropertyListStore>(folder / "com.quarnvel.app.plist");
    Date now = *parseIso8601("2026-03-01T09:30:00Z");

    // The clock captures this, so the fixture must outlive the returned object and stay where it
    // is. Later changes to now are seen through it. The object is built directly in the caller's
    // variable, as a QObject cannot be copied.
    AppPreferences preferences()
    {
        return AppPreferences(store, [this] { return now; });
    }
};

TEST(AppPreferences, AnEmptyStoreGivesTheDefaultsAndIsNotWritten)
{
    PreferencesFixture f;
    const AppPreferences preferences(f.store);
    EXPECT_EQ(preferences.cacheRemovalMode(), CacheRemovalMode::trash);
    EXPECT_TRUE(preferences.showAI());
    EXPECT_FALSE(preferences.removeAppDataToo());
    EXPECT_FALSE(preferences.stayOnAppList());
    EXPECT_EQ(preferences.language(), AppLanguage::system);
    EXPECT_EQ(preferences.keepAwakeMode(), KeepAwakeMode::screenOnly);
    EXPECT_EQ(preferences.screenDuration(), ScreenCleaningDuration::twoMinutes);
    EXPECT_TRUE(preferences.showStayAwakeIcon());
    EXPECT_TRUE(preferences.showMenuBar());
    EXPECT_FALSE(preferences.hideDock());
    EXPECT_FALSE(preferences.closeOnQuit());
    EXPECT_TRUE(preferences.releaseFansWhenCool());
    EXPECT_TRUE(preferences.lowSpaceAlert());
    EXPECT_FALSE(preferences.weeklyReminder());
    EXPECT_FALSE(preferences.weeklyReminderSince());
    // A nonzero result from access means that no file can be found at the path: giving out
    // defaults did not write one.
    EXPECT_NE(::access(f.store->path().c_str(), F_OK), 0);
}

TEST(AppPreferences, StoredValuesOfTheWrongKindGiveTheDefault)
{
    struct Case {
        std::string_view key;
        PlistValue stored;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*check)(const AppPreferences &);
    };
    // Kinds must match exactly: the integers 0 and 1 and the text "true" are no booleans, so
    // showAI stored as 0 still reads as true, its default. Names are case-sensitive: "Permanent"
    // gives trash, "permanent" gives permanent. A duration must be one of the known numbers: 300
    // is five minutes and 0 is manual, but 45 falls back to two minutes.
    const Case cases[] = {
        {keys::showAI, PlistValue(0), [](const AppPreferences &p) { EXPECT_TRUE(p.showAI()); }},
        {keys::hideDock, PlistValue(1), [](const AppPreferences &p) { EXPECT_FALSE(p.hideDock()); }},
        {keys::hideDock, PlistValue("true"), [](const AppPreferences &p) { EXPECT_FALSE(p.hideDock()); }},
        {keys::hideDock, PlistValue(true), [](const AppPreferences &p) { EXPECT_TRUE(p.hideDock()); }},
        {keys::menuBar, PlistValue(false), [](const AppPreferences &p) { EXPECT_FALSE(p.showMenuBar()); }},
        {keys::cleanMode, PlistValue("Permanent"),
            [](const AppPreferences &p) { EXPECT_EQ(p.cacheRemovalMode(), CacheRemovalMode::trash); }},
        {keys::cleanMode, PlistValue("permanent"),
            [](const AppPreferences &p) { EXPECT_EQ(p.cacheRemovalMode(), CacheRemovalMode::permanent); }},
        {keys::language, PlistValue("fr"),
            [](const AppPreferences &p) { EXPECT_EQ(p.language(), AppLanguage::system); }},
        {keys::language, PlistValue("en"),
            [](const AppPreferences &p) { EXPECT_EQ(p.language(), AppLanguage::english); }},
        {keys::keepAwakeMode, PlistValue("tasksOnly"),
            [](const AppPreferences &p) { EXPECT_EQ(p.keepAwakeMode(), KeepAwakeMode::tasksOnly); }},
        {keys::keepAwakeMode, PlistValue("TasksOnly"),
            [](const AppPreferences &p) { EXPECT_EQ(p.keepAwakeMode(), KeepAwakeMode::screenOnly); }},
        {keys::cleanScreenDuration, PlistValue(45),
            [](const AppPreferences &p) { EXPECT_EQ(p.screenDuration(), ScreenCleaningDuration::twoMinutes); }},
        {keys::cleanScreenDuration, PlistValue(0),
            [](const AppPreferences &p) { EXPECT_EQ(p.screenDuration(), ScreenCleaningDuration::manual); }},
        {keys::cleanScreenDuration, PlistValue(300),
            [](const AppPreferences &p) { EXPECT_EQ(p.screenDuration(), ScreenCleaningDuration::fiveMinutes); }},
        {keys::cleanScreenDuration, PlistValue("60"),
            [](const AppPreferences &p) { EXPECT_EQ(p.screenDuration(), ScreenCleaningDuration::twoMinutes); }},
        {keys::weeklyReminderSince, PlistValue("2026-03-01"),
            [](const AppPreferences &p) { EXPECT_FALSE(p.weeklyReminderSince()); }},
    };
    for (const Case &c : cases) {
        // A new store for each case keeps one case's value from reaching the next.
        PreferencesFixture f;
        // The write must succeed, because with nothing stored the rows that expect a default would
        // pass without testing anything.
        ASSERT_TRUE(f.store->setValue(c.key, c.stored));
        c.check(AppPreferences(f.store));
    }
}

TEST(AppPreferences, EverySetIsPublishedAndWrittenBack)
{
    PreferencesFixture f;
    AppPreferences preferences = f.preferences();
    int changes = 0;
    QObject::connect(&preferences, &AppPreferences::hideDockChanged, [&] { ++changes; });

    preferences.setHideDock(false); // unchanged, still written
    // The default was already false, so a signal tells listeners that a value was set, not that it
    // differs.
    EXPECT_EQ(changes, 1);
    // The store now holds an explicit false, where before it held nothing.
    EXPECT_EQ(f.store->value(keys::hideDock), PlistValue(false));

    preferences.setScreenDuration(ScreenCleaningDuration::manual);
    EXPECT_EQ(f.store->value(keys::cleanScreenDuration), PlistValue(std::int64_t {0}));
    preferences.setKeepAwakeMode(KeepAwakeMode::screenAndTasks);
    EXPECT_EQ(f.store->value(keys::keepAwakeMode), PlistValue("screenAndTasks"));
    preferences.setCacheRemovalMode(CacheRemovalMode::permanent);
    // The static form reads the mode straight from a store, without an AppPreferences object.
    EXPECT_EQ(AppPreferences::cacheRemovalMode(*f.store), CacheRemovalMode::permanent);

    preferences.setLanguage(AppLanguage::english);
    EXPECT_EQ(f.store->value(keys::language), PlistValue("en"));
    // One setter writes two keys: the language itself, and a list with that language as its single
    // element.
    EXPECT_EQ(f.store->value(keys::appleLanguages), PlistValue(PlistValue::Array {PlistValue("en")}));
    preferences.setLanguage(AppLanguage::system);
    EXPECT_EQ(f.store->value(keys::language), PlistValue(""));
    // Going back to the system language removes the list, so that no earlier choice is left in it.
    EXPECT_FALSE(f.store->value(keys::appleLanguages));

    // A second object on the same store shows that the values reached the store and did not just
    // stay in the first object.
    const AppPreferences reread(f.store);
    EXPECT_EQ(reread.screenDuration(), ScreenCleaningDuration::manual);
    EXPECT_EQ(reread.keepAwakeMode(), KeepAwakeMode::screenAndTasks);
    EXPECT_EQ(reread.cacheRemovalMode(), CacheRemovalMode::permanent);
}

TEST(AppPreferences, TurningTheWeeklyReminderOnStoresItsStart)
{
    PreferencesFixture f;
    AppPreferences preferences = f.preferences();
    preferences.setWeeklyReminder(true);
    EXPECT_EQ(preferences.weeklyReminderSince(), f.now);

    const Date first = f.now;
    // Moves the clock that the preferences read, so a date taken from here on would differ from
    // the first.
    f.now += std::chrono::hours(24);
    preferences.setWeeklyReminder(true); // already on: the date stays
    EXPECT_EQ(preferences.weeklyReminderSince(), first);
    preferences.setWeeklyReminder(false); // off: the date stays
    EXPECT_EQ(preferences.weeklyReminderSince(), first);
    // Only the step from off to on takes a new date, which is now 24 hours after the first.
    preferences.setWeeklyReminder(true);
    EXPECT_EQ(preferences.weeklyReminderSince(), f.now);
}

} // namespace
} // namespace quarnvel
