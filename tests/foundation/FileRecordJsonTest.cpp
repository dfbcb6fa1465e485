/*
 * Checks that a file record survives the trip to JSON text and back, and that damaged JSON gives
 * an empty result instead of a half-filled record. Each test starts from the shared sample record
 * and alters either the record before encoding or the JSON after it. The last test covers names a
 * JSON string cannot carry, where a second member holds the bytes and has to agree with the text.
 */
#include "foundation/FileRecordJson.h"

#include "support/SampleFileRecord.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace quarnvel {
namespace {

TEST(FileRecordJson, JsonRoundTripAndKeys)
{
    const FileRecord record = test::sampleFileRecord();
    const nlohmann::json object = fileRecordToJson(record);
    // A member added to or dropped from the encoder fails here. The sample's name is UTF-8, so
    // relativePathBytes is not among the 14.
    EXPECT_EQ(object.size(), 14u);
    EXPECT_EQ(object.at("device").get<std::uint64_t>(), record.device);
    // Going through dump and parse tests the written text, where number types are worked out
    // afresh, not just the object in memory.
    EXPECT_EQ(fileRecordFromJson(nlohmann::json::parse(object.dump())), record);

    FileRecord withoutOwner = record;
    withoutOwner.ownerUID.reset();
    withoutOwner.groupID.reset();
    // An unset owner or group is a missing key, not a null: the decoder refuses a null owner.
    const nlohmann::json reduced = fileRecordToJson(withoutOwner);
    EXPECT_FALSE(reduced.contains("ownerUID"));
    EXPECT_FALSE(reduced.contains("groupID"));
    EXPECT_EQ(fileRecordFromJson(reduced), withoutOwner);
}

TEST(FileRecordJson, MalformedJsonIsRefused)
{
    struct Case {
        const char *what;
        std::function<void(nlohmann::json &)> change;
        bool decodes;
    };
    // Two rows sit at number limits: 1 << 33 is 8589934592, above the 32-bit maximum of
    // 4294967295, and 1 << 63 is 9223372036854775808, one more than a signed 64-bit size can hold.
    const Case cases[] = {
        {"unknown key ignored", [](auto &j) { j["extra"] = "x"; }, true},
        {"owner and group missing",
            [](auto &j) {
                j.erase("ownerUID");
                j.erase("groupID");
            },
            true},
        {"inode missing", [](auto &j) { j.erase("inode"); }, false},
        {"relativePath missing", [](auto &j) { j.erase("relativePath"); }, false},
        {"relativePath not a string", [](auto &j) { j["relativePath"] = 3; }, false},
        {"mode as text", [](auto &j) { j["mode"] = "33188"; }, false},
        {"mode above 32 bits", [](auto &j) { j["mode"] = std::uint64_t {1} << 33; }, false},
        {"negative inode", [](auto &j) { j["inode"] = -1; }, false},
        {"fractional size", [](auto &j) { j["logicalBytes"] = 1.5; }, false},
        {"size above signed range", [](auto &j) { j["logicalBytes"] = std::uint64_t {1} << 63; }, false},
        {"owner present but null", [](auto &j) { j["ownerUID"] = nullptr; }, false},
        {"negative group", [](auto &j) { j["groupID"] = -20; }, false},
    };
    for (const Case &c : cases) {
        // A fresh object for each case keeps one change from leaking into the next.
        nlohmann::json object = fileRecordToJson(test::sampleFileRecord());
        c.change(object);
        EXPECT_EQ(fileRecordFromJson(object).has_value(), c.decodes) << c.what;
    }
    EXPECT_FALSE(fileRecordFromJson(nlohmann::json::array()));
}

TEST(FileRecordJson, NonUtf8NameTravelsAsExactBytesBesideItsText)
{
    FileRecord record = test::sampleFileRecord();
    record.path = "Caches/\xFF\xFE";
    const nlohmann::json object = fileRecordToJson(record);
    EXPECT_NO_THROW((void)object.dump());
    // Each of the two odd bytes becomes one U+FFFD, so this text alone could not give the name
    // back.
    EXPECT_EQ(object.at("relativePath"), "Caches/\uFFFD\uFFFD");
    const auto decoded = fileRecordFromJson(nlohmann::json::parse(object.dump()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, record);
    EXPECT_FALSE(fileRecordToJson(test::sampleFileRecord()).contains("relativePathBytes")) << "a UTF-8 name needs no bytes";

    // Bytes that are not the name the text shows, or that a plain string could carry, are refused.
    for (const char *bytes : {"Q2FjaGVzL/8=", "Q2FjaGVzL2E=", "not base64"}) {
        nlohmann::json tampered = object;
        tampered["relativePathBytes"] = bytes;
        EXPECT_FALSE(fileRecordFromJson(tampered)) << bytes;
    }
}

} // namespace
} // namespace quarnvel
