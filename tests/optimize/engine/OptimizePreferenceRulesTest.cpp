/*
 * Tests the two tasks that edit preferences: one removes overrides that are turned on, the other
 * drops Spotlight rules of applications that are gone. Both work on an in-memory store that holds
 * serialized values by domain and key, counts reads and writes, and can change a value in the
 * middle of a run. The tasks read and decide first, then read a key again before changing it, and
 * stop if it has moved. The tests place such a move by the number of the read.
 */
#include "UserTaskFixture.h"
#include "platform/PropertyList.h"

namespace quarnvel {
namespace {

using test::MemoryPreferences;

// The store holds bytes, so comparisons are strict about type: true and 1 both mean "on" but
// serialize differently.
std::string binary(const PlistValue &value)
{
    return serializePropertyList(value, PropertyListFormat::binary);
}

// The pair is the preference domain and the key within it.
const std::pair<std::string, std::string> appSleep {"NSGlobalDomain", "NSAppSleepDisabled"};
const std::pair<std::string, std::string> skipVerify {"com.apple.frameworks.diskimages", "skip-verify"};
const std::pair<std::string, std::string> skipLocked {"com.apple.frameworks.diskimages", "skip-verify-locked"};
const std::pair<std::string, std::string> rules {"com.apple.spotlight", "EnabledPreferenceRules"};

TEST(OptimizePreferenceRules, OnlyOverridesTurnedOnAreCounted)
{
    struct Case {
        PlistValue value;
        bool on;
    };
    // Text counts as on for "yes", "true" or "1", with case ignored as "YES" and "True" show; a
    // number counts when it is not zero. "on" is not accepted, and neither is an array.
    const std::vector<Case> cases {{"YES", true}, {"yes", true}, {"True", true}, {"1", true}, {true, true}, {1, true},
        {2.5, true}, {false, false}, {0, false}, {"no", false}, {"on", false}, {PlistValue::Array {}, false}};
    for (const Case &c : cases) {
        auto store = std::make_shared<MemoryPreferences>();
        // Just one of the task's keys is set, so the expected count is 1 or 0 and the absent keys
        // add nothing to it.
        store->values[appSleep] = binary(c.value);
        const auto checked
            = test::userMaintenance("/nonexistent", test::fixtureEnvironment(store), OptimizeExecutionMode::assessOnly)
                  .run(TuneUpTask::restoreSystemDefaults);
        EXPECT_EQ(checked.reason, OptimizeUserMaintenance::checkOnlyReason(c.on ? 1 : 0)) << binary(c.value);
        // A check may read but not write, even when it finds an override.
        EXPECT_EQ(store->writes, 0);
    }
}

TEST(OptimizePreferenceRules, TurnedOnOverridesAreRemovedAndAMovedValueStops)
{
    auto store = std::make_shared<MemoryPreferences>();
    store->values[appSleep] = binary("YES");
    // Already off, so it is left as it is. The other two are on, which gives the count of 2 below.
    store->values[skipVerify] = binary(false);
    store->values[skipLocked] = binary(true);
    const auto environment = test::fixtureEnvironment(store);
    EXPECT_EQ(test::userMaintenance("/nonexistent", environment).run(TuneUpTask::restoreSystemDefaults),
        test::outcome(TuneUpTask::restoreSystemDefaults, OptimizeTaskStatus::completed, std::nullopt, 2));
    // The key is removed, not set to false, so the system's own default applies again.
    EXPECT_FALSE(store->values.contains(appSleep));
    EXPECT_FALSE(store->values.contains(skipLocked));
    EXPECT_EQ(store->values.at(skipVerify), binary(false));
    EXPECT_EQ(test::userMaintenance("/nonexistent", environment).run(TuneUpTask::restoreSystemDefaults).reason,
        "Nothing to fix");

    // Four reads check; the fifth re-reads the first key, the sixth the second, which moved.
    store->values[appSleep] = binary("YES");
    store->values[skipLocked] = binary(true);
    // The hook goes by the number of the read, so the reads of the earlier runs have to be cleared
    // first.
    store->reads = 0;
    store->onRead = [](auto &values, int read) {
        // 1 still counts as on. The run stops because the stored value is no longer the one it
        // checked, not because the override was turned off.
        if (read == 6)
            values[skipLocked] = binary(1);
    };
    // The first key was removed before the second was found changed, so the failed outcome still
    // reports 1 change.
    EXPECT_EQ(test::userMaintenance("/nonexistent", environment).run(TuneUpTask::restoreSystemDefaults),
        test::outcome(TuneUpTask::restoreSystemDefaults, OptimizeTaskStatus::failed,
            "Preferences changed during maintenance. Completed preference changes are not rolled back.", 1));
    EXPECT_FALSE(store->values.contains(appSleep));
    EXPECT_EQ(store->values.at(skipLocked), binary(1));
}

TEST(OptimizePreferenceRules, StaleSpotlightRulesAreDropped)
{
    auto store = std::make_shared<MemoryPreferences>();
    store->values[rules] = binary(PlistValue::Array {"System.Files", "com.apple.mail", "MENU_OTHER", "Has blank.x",
        ".hidden.rule", "org.example.gone", "org.example.installed"});
    auto environment = test::fixtureEnvironment(store);
    // The lookup knows one application. It denies com.apple.mail and System.Files too, yet both
    // rules stay, so a failed lookup alone does not make a rule stale.
    environment.applicationExists = [](std::string_view id) { return id == "org.example.installed"; };
    // The check goes first and leaves the list alone, so the real run that follows finds the same
    // single stale rule.
    EXPECT_EQ(test::userMaintenance("/nonexistent", environment, OptimizeExecutionMode::assessOnly)
                  .run(TuneUpTask::dropSpotlightLeftovers)
                  .reason,
        OptimizeUserMaintenance::checkOnlyReason(1));
    EXPECT_EQ(test::userMaintenance("/nonexistent", environment).run(TuneUpTask::dropSpotlightLeftovers),
        test::outcome(TuneUpTask::dropSpotlightLeftovers, OptimizeTaskStatus::completed, std::nullopt, 1));
    // The remaining rules keep their order, since the arrays are compared as bytes.
    EXPECT_EQ(store->values.at(rules),
        binary(PlistValue::Array {
            "System.Files", "com.apple.mail", "MENU_OTHER", "Has blank.x", ".hidden.rule", "org.example.installed"}));

    // Every rule stale: the key goes rather than an empty list.
    store->values[rules] = binary(PlistValue::Array {"org.example.a", "org.example.b"});
    // The count is of rules, not keys: two stale rules give 2 although one key is removed.
    EXPECT_EQ(
        test::userMaintenance("/nonexistent", environment).run(TuneUpTask::dropSpotlightLeftovers).changedCount, 2);
    EXPECT_FALSE(store->values.contains(rules));
}

TEST(OptimizePreferenceRules, UnexpectedOrMovedSpotlightRulesStayUnchanged)
{
    auto store = std::make_shared<MemoryPreferences>();
    // The name inside would be stale in an array, but the task expects a list and must not take a
    // dictionary apart.
    const std::string dictionary = binary(PlistValue::Dictionary {{"org.example.gone", true}});
    store->values[rules] = dictionary;
    const auto environment = test::fixtureEnvironment(store);
    EXPECT_EQ(test::userMaintenance("/nonexistent", environment).run(TuneUpTask::dropSpotlightLeftovers),
        test::outcome(TuneUpTask::dropSpotlightLeftovers, OptimizeTaskStatus::failed,
            "Search index rules have an unexpected value type; preserved unchanged.", 0));
    EXPECT_EQ(store->values.at(rules), dictionary);

    store->values[rules] = binary(PlistValue::Array {"org.example.gone"});
    store->reads = 0;
    store->onRead = [](auto &values, int read) {
        // The first read serves the decision, the second comes just before the change. Writing the
        // list worked out from the first would lose "org.example.new", which was added in between.
        if (read == 2)
            values[rules] = binary(PlistValue::Array {"org.example.gone", "org.example.new"});
    };
    EXPECT_EQ(test::userMaintenance("/nonexistent", environment).run(TuneUpTask::dropSpotlightLeftovers).reason,
        "Search index rules changed during maintenance.");
    // The store is the same in both halves, so this covers the dictionary as well as the moved
    // list.
    EXPECT_EQ(store->writes, 0);
}

} // namespace
} // namespace quarnvel
