/*
 * Checks how the fan record is written as JSON and read back, both as text and as a file. Decoding
 * gives no record for malformed text. Loading tells two cases apart: a missing file is an empty
 * record, while a file with the wrong access, kind, size or content gives no record at all.
 */
#include "desktoptools/helper/DesktopFanControlRecord.h"

#include "desktoptools/helper/DesktopToolsLayout.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::TemporaryFolder;

TEST(DesktopFanControlRecord, RoundTripsAndRefusesMalformedRecords)
{
    DesktopFanControlRecord record;
    // The first fan has a fractional target, which must survive the round trip, and the second has
    // no values, so absent ones must stay absent.
    record.fans["/sys/devices/platform/it87.2656/it8728/pwm1"] = {5, 3500.5, 179};
    record.fans["/sys/devices/platform/dell_smm_hwmon/dell_smm/pwm2"] = {std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(DesktopFanControlRecord::decode(record.encode()), record);

    // The version must be the number 1 and fans an object of objects. Values have to fit their
    // type: a duty of 17.5 is not whole, and 1e999 is too large for a double.
    const char *malformed[] = {
        "",
        "not json",
        R"([])",
        R"({"fans":{}})",
        R"({"version":2,"fans":{}})",
        R"({"version":"1","fans":{}})",
        R"({"version":1})",
        R"({"version":1,"fans":[]})",
        R"({"version":1,"fans":{"a":5}})",
        R"({"version":1,"fans":{"a":{"enable":"5"}}})",
        R"({"version":1,"fans":{"a":{"duty":17.5}}})",
        R"({"version":1,"fans":{"a":{"target":"fast"}}})",
        R"({"version":1,"fans":{"a":{"target":1e999}}})",
        R"({"version":1,"fans":{"a":{"enable":{"x":[[[[1]]]]}}}})",
    };
    for (const char *text : malformed)
        EXPECT_EQ(DesktopFanControlRecord::decode(text), std::nullopt) << text;
    // An unknown key is skipped, and keys that are left out become empty values.
    EXPECT_EQ(DesktopFanControlRecord::decode(R"({"version":1,"fans":{"a":{"enable":2,"later":true}}})"),
        (DesktopFanControlRecord {{{"a", {2, std::nullopt, std::nullopt}}}}));
}

TEST(DesktopFanControlRecord, OnlyTheOwnersPrivateFileIsRead)
{
    TemporaryFolder folder;
    // The current user is taken as the owner, so the test needs no root rights.
    const DesktopToolsLayout layout {folder / "sys", folder / "state", ::getuid(), {}};
    EXPECT_EQ(DesktopFanControlRecord::load(layout), DesktopFanControlRecord {});

    DesktopFanControlRecord record;
    record.fans["chip/pwm1"] = {2, 4000, 204};
    ASSERT_TRUE(record.save(layout));
    EXPECT_EQ(DesktopFanControlRecord::load(layout), record);

    const std::string file = "state/" + std::string(DesktopFanControlRecord::fileName);
    struct Case {
        const char *name;
        std::function<void(const TemporaryFolder &)> spoil;
    };
    const Case cases[] = {
        {"readable by others", [&](const TemporaryFolder &f) { ::chmod((f / file).c_str(), 0644); }},
        {"folder open to others", [&](const TemporaryFolder &f) { ::chmod((f / "state").c_str(), 0755); }},
        {"a link", [&](const TemporaryFolder &f) {
             // The link leads to the same valid record with mode 0600, so only the link itself can
             // be the reason for refusal.
             f.writeFile("planted.json", record.encode(), 0600);
             ::unlink((f / file).c_str());
             f.makeSymlink(f / "planted.json", file);
         }},
        {"a second link", [&](const TemporaryFolder &f) { ::link((f / file).c_str(), (f / "state/copy.json").c_str()); }},
        {"not a record", [&](const TemporaryFolder &f) { f.writeFile(file, "{", 0600); }},
        {"larger than its bound", [&](const TemporaryFolder &f) {
             // The text before the padding is a valid record, which leaves the size as the only
             // thing wrong.
             f.writeFile(file, R"({"version":1,"fans":{}})" + std::string(70000, ' '), 0600);
         }},
    };
    for (const Case &c : cases) {
        // Each case spoils a newly saved record in its own folder, so the faults do not add up.
        TemporaryFolder fresh;
        const DesktopToolsLayout spoiled {fresh / "sys", fresh / "state", ::getuid(), {}};
        ASSERT_TRUE(record.save(spoiled)) << c.name;
        c.spoil(fresh);
        EXPECT_EQ(DesktopFanControlRecord::load(spoiled), std::nullopt) << c.name;
    }
}

} // namespace
} // namespace quarnvel
