/*
 * Checks the plain value types of the cleaning engine without touching the file system: conversion
 * between enums and text, the identity and JSON form of scan issues, counts and byte totals, and
 * the titles of browser cache folders. The tests share no state and can run in any order. Most of
 * them pair accepted values with near misses, which have to be refused or passed through
 * unchanged.
 */
#include "clean/engine/CleanRemovalPlan.h"
#include "clean/engine/CleanRemovalResult.h"
#include "clean/engine/CleanScanIssue.h"
#include "clean/engine/CleanScanResult.h"
#include "foundation/BrowserCacheName.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace quarnvel {
namespace {

TEST(CleanModel, TextValuesConvertExactly)
{
    // Going to text and back covers each listed category, so a value whose two conversions
    // disagree fails here.
    for (CleanCategory category : allCleanCategories())
        EXPECT_EQ(fromString<CleanCategory>(toString(category)), category);
    EXPECT_EQ(allCleanCategories().size(), 5u);
    EXPECT_EQ(allCleanCategories().front(), CleanCategory::appCachesAndLogs);
    EXPECT_EQ(allCleanCategories().back(), CleanCategory::systemData);

    EXPECT_EQ(fromString<CacheRemovalMode>("permanent"), CacheRemovalMode::permanent);
    // Matching is exact: a different case, a shortened word or an empty text gives no value
    // instead of a nearest guess.
    EXPECT_EQ(fromString<CacheRemovalMode>("Permanent"), std::nullopt);
    EXPECT_EQ(fromString<CleanSafety>("blocked"), CleanSafety::blocked);
    EXPECT_EQ(fromString<CleanSafety>("block"), std::nullopt);
    EXPECT_EQ(fromString<CleanCategory>("systemdata"), std::nullopt);
    EXPECT_EQ(fromString<CleanSupplementalKind>("orphanContainer"), CleanSupplementalKind::orphanContainer);
    EXPECT_EQ(toString(CleanSupplementalKind::npmNpxCache), "npmNpxCache");
    EXPECT_EQ(fromString<CleanRemovalStatus>("failed"), CleanRemovalStatus::failed);
    EXPECT_EQ(fromString<CleanRemovalStatus>(""), std::nullopt);
}

TEST(CleanModel, IssueIdentityAndJson)
{
    const CleanScanIssue a {"/a", "one", std::nullopt};
    const CleanScanIssue b {"/a", "two", 13};
    EXPECT_NE(a.id(), b.id());
    // The id is the path, a zero byte and the message. The explicit length of 2 + 1 + 3 = 6 is
    // needed because a plain literal would end at the zero byte.
    EXPECT_EQ(a.id(), std::string("/a\0one", 6));

    const nlohmann::json encoded = a.toJson();
    // A missing code is left out of the object, not written as null.
    EXPECT_EQ(encoded, (nlohmann::json {{"path", "/a"}, {"message", "one"}}));
    EXPECT_EQ(CleanScanIssue::fromJson(b.toJson()), b);
    // Unknown keys are ignored when reading.
    EXPECT_EQ(CleanScanIssue::fromJson(nlohmann::json {{"path", "/a"}, {"message", "one"}, {"x", 1}}), a);

    // The rows lack a required key, hold a wrong type or are no object. The last code, 1 << 40, is
    // an integer but too large for 32 bits, and has to be refused rather than cut down.
    const nlohmann::json malformed[] = {
        {{"path", "/a"}},
        {{"message", "one"}},
        {{"path", 1}, {"message", "one"}},
        {{"path", "/a"}, {"message", "one"}, {"posixCode", "13"}},
        {{"path", "/a"}, {"message", "one"}, {"posixCode", 1.5}},
        {{"path", "/a"}, {"message", "one"}, {"posixCode", std::int64_t {1} << 40}},
        nlohmann::json::array(),
    };
    for (const nlohmann::json &object : malformed)
        EXPECT_FALSE(CleanScanIssue::fromJson(object)) << object.dump();
}

TEST(CleanModel, CountsAndDisplayBytes)
{
    CleanRemovalResult result;
    result.items = {
        {"a", "/a", CleanRemovalStatus::removed, "", 0, "/Trash/a"},
        {"b", "/b", CleanRemovalStatus::removed, "", 10, std::nullopt},
        {"c", "/c", CleanRemovalStatus::skipped, "", 0, std::nullopt},
        {"d", "/d", CleanRemovalStatus::failed, "", 0, "/Trash/d"},
    };
    EXPECT_EQ(result.removedCount(), 2);
    // Only a counts: b was removed without a place in the Trash, and d has such a place but
    // failed.
    EXPECT_EQ(result.movedToTrashCount(), 1);

    CleanItem reported;
    reported.allocatedBytes = 4096;
    // A reported size of zero is a value and wins over the 4096 allocated bytes. The plain item
    // has none and falls back to them, so the sum is 0 + 4096.
    reported.reportedBytes = 0;
    CleanItem plain;
    plain.allocatedBytes = 4096;
    CleanScanResult scan;
    EXPECT_EQ(scan.displayBytes(), 0);
    scan.items = {reported, plain};
    EXPECT_EQ(scan.displayBytes(), 4096);

    CleanItem huge;
    huge.allocatedBytes = std::numeric_limits<std::int64_t>::max();
    CleanRemovalPlan plan;
    plan.items = {huge, plain};
    // Adding 4096 to the largest value would overflow, so the total stops at the maximum.
    EXPECT_EQ(plan.displayBytes(), std::numeric_limits<std::int64_t>::max());
}

TEST(CleanModel, BrowserCacheNames)
{
    struct Case {
        std::string folder;
        std::string title;
    };
    // Names are matched whole and by case: Cache becomes web cache, while cache is unknown and
    // comes back as it is. Two-part names such as Crashpad/completed are looked up with their
    // slash.
    const Case cases[] = {
        {"Cache", "web cache"},
        {"Code Cache", "script cache"},
        {"GPUCache", "graphics cache"},
        {"DawnGraphiteCache", "Graphite shader cache"},
        {"DawnWebGPUCache", "WebGPU shader cache"},
        {"GraphiteDawnCache", "Dawn shader cache"},
        {"Shared Dictionary/cache", "compression dictionaries"},
        {"Crashpad/completed", "sent crash reports"},
        {"component_crx_cache", "component downloads"},
        {"extensions_crx_cache", "extension downloads"},
        {"cache", "cache"},
        {"Other", "Other"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(browserCacheName(c.folder), c.title) << c.folder;
}

} // namespace
} // namespace quarnvel
