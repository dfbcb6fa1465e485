/*
 * Tests how packed bulk directory records are decoded, using buffers built in memory instead of a
 * real folder. A Record starts as a valid file, a test changes some of its fields, and bytes()
 * lays it out for AnalyzeBulkDirectory::parse. The tests decode several records from one buffer,
 * match malformed input with exact messages and try values just inside the limits. The last one
 * covers readBatch on Linux, which gives no batch.
 */
#include "analyze/engine/AnalyzeBulkDirectory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quarnvel::test {
namespace {

// Builds one packed record the way the bulk call lays it out.
struct Record {
    // The masks decide which fields bytes() writes: here 0x20000000 stands for the error, 0x8 for
    // the type, 0x400 for the modification time and 0x02000000 for the file id. In the file mask,
    // 0x205 is 0x200 for the logical size, 0x4 for the allocated size and 0x1 for the link count.
    std::uint32_t common = 0x80000001 | 0x20000000 | 0x02000000 | 0x400 | 0x8;
    std::uint32_t volume = 0, directory = 0, file = 0x205, fork = 0;
    std::int32_t error = 0;
    std::string name = "file.txt";
    // Falsifies the stored offset while the name stays where it is.
    std::int32_t nameOffsetAdjust = 0;
    // Left empty, the stored length is the name's size plus one for the terminator, 9 for
    // file.txt.
    std::optional<std::uint32_t> nameLength;
    bool terminate = true;
    std::uint32_t type = 1;
    std::int64_t seconds = 1'700'000'000;
    std::uint64_t nanoseconds = 5;
    std::uint64_t fileId = 42;
    std::uint32_t links = 1;
    std::int64_t allocated = 4096, logical = 10;
    // Replaces the length in the header; the number of bytes produced stays the same.
    std::optional<std::uint32_t> lengthOverride;

    // Appends the fields in a fixed order, then goes back to fill in the name reference and the
    // header, whose values are known only once everything is laid out. Changing the order of the
    // appends changes the record format.
    std::vector<std::byte> bytes() const
    {
        // Room for the header, six 32-bit words, which is copied in at the end.
        std::vector<std::byte> out(24);
        auto put = [&](const auto &value) {
            const auto *raw = reinterpret_cast<const std::byte *>(&value);
            out.insert(out.end(), raw, raw + sizeof value);
        };
        if (common & 0x20000000)
            put(error);
        const std::size_t nameField = out.size();
        put(std::int32_t {0});
        put(std::uint32_t {0});
        if (common & 0x8)
            put(type);
        if (common & 0x400) {
            put(seconds);
            put(nanoseconds);
        }
        if (common & 0x02000000)
            put(fileId);
        if (file & 0x1)
            put(links);
        if (file & 0x4)
            put(allocated);
        if (file & 0x200)
            put(logical);
        // The offset counts from the name reference, not from the start of the record. In the
        // default record the reference sits at 28 and the attributes end at 84, so the offset is
        // 56.
        const std::int32_t offset = static_cast<std::int32_t>(out.size() - nameField) + nameOffsetAdjust;
        const std::uint32_t length = nameLength.value_or(static_cast<std::uint32_t>(name.size() + 1));
        std::memcpy(out.data() + nameField, &offset, 4);
        std::memcpy(out.data() + nameField + 4, &length, 4);
        for (const char c : name)
            out.push_back(static_cast<std::byte>(c));
        out.push_back(terminate ? std::byte {0} : std::byte {'x'});
        // Padding brings the length to a multiple of 4, so the next record in a buffer starts
        // aligned: the default record grows from 93 to 96 bytes.
        while (out.size() % 4 != 0)
            out.push_back(std::byte {0});
        const std::uint32_t total = lengthOverride.value_or(static_cast<std::uint32_t>(out.size()));
        const std::uint32_t header[6] = {total, common, volume, directory, file, fork};
        std::memcpy(out.data(), header, sizeof header);
        return out;
    }
};

// Folds success and failure into one string, so a case that is wrongly accepted shows up as
// "accepted" in the comparison.
std::string parseError(const std::vector<std::byte> &buffer, std::uint32_t count = 1)
{
    const auto parsed = AnalyzeBulkDirectory::parse(buffer, count);
    return parsed ? std::string("accepted") : parsed.error().description;
}

TEST(AnalyzeBulkDirectoryTest, DecodesFilesDirectoriesAndEntryErrors)
{
    Record file;
    Record directory;
    directory.name = "Folder";
    directory.type = 2;
    directory.file = 0;
    Record failed;
    failed.name = "denied";
    // A failed entry carries its name and error but no type, time or file id, so those fields must
    // come out empty below.
    failed.common = 0x80000001 | 0x20000000;
    failed.file = 0;
    failed.error = 13;
    std::vector<std::byte> buffer = file.bytes();
    for (const Record *record : {&directory, &failed}) {
        const auto more = record->bytes();
        buffer.insert(buffer.end(), more.begin(), more.end());
    }
    const auto parsed = AnalyzeBulkDirectory::parse(buffer, 3);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().description;
    ASSERT_EQ(parsed->size(), 3u);
    EXPECT_EQ((*parsed)[0], (AnalyzeBulkEntry {"file.txt", 1, 42, 1'700'000'000, 5, 0, 1, 4096, 10}));
    EXPECT_EQ((*parsed)[1].objectType, 2u);
    EXPECT_FALSE((*parsed)[1].linkCount || (*parsed)[1].allocatedBytes || (*parsed)[1].logicalBytes);
    EXPECT_EQ((*parsed)[2], (AnalyzeBulkEntry {"denied", {}, {}, {}, {}, 13, {}, {}, {}}));
    // The count decides how many records are read: with zero, the three in the buffer are left
    // alone.
    EXPECT_TRUE(AnalyzeBulkDirectory::parse(buffer, 0)->empty());
}

TEST(AnalyzeBulkDirectoryTest, MalformedBatchesFailWhole)
{
    // Starts from a valid record and applies one change, so the message can be traced to that
    // change.
    const auto with = [](auto change) {
        Record record;
        change(record);
        return record.bytes();
    };
    struct Case {
        const char *name;
        std::vector<std::byte> buffer;
        std::string message;
        std::uint32_t count = 1;
    };
    const std::string prefix = "Invalid bulk filesystem metadata: ";
    // Length 20 is shorter than the 24-byte header, 26 is no multiple of 4, and 4096 runs past the
    // 96 bytes present. A name length of 1 leaves room for the terminator alone. Moving the offset
    // from 56 to 48 makes the name start inside the logical size. The inner NUL has a proper
    // terminator after it, so it fails on the name's content and not on its bounds.
    const Case cases[] = {
        {"too many records", Record {}.bytes(), "record count or buffer size", 10'923},
        {"length 20", with([](Record &r) { r.lengthOverride = 20; }), "record length"},
        {"length 26", with([](Record &r) { r.lengthOverride = 26; }), "record length"},
        {"past the buffer", with([](Record &r) { r.lengthOverride = 4096; }), "record length"},
        {"volume bit", with([](Record &r) { r.volume = 1; }), "unsupported returned attribute set"},
        {"directory bit", with([](Record &r) { r.directory = 1; }), "unsupported returned attribute set"},
        {"other file bit", with([](Record &r) { r.file |= 0x2; }), "unsupported returned attribute set"},
        {"no name bit", with([](Record &r) { r.common &= ~1u; }), "unsupported returned attribute set"},
        {"negative error", with([](Record &r) { r.error = -1; }), "negative entry error"},
        {"nanoseconds", with([](Record &r) { r.nanoseconds = 1'000'000'000; }), "modification nanoseconds"},
        {"negative allocation", with([](Record &r) { r.allocated = -1; }), "negative allocated size"},
        {"negative length", with([](Record &r) { r.logical = -1; }), "negative logical size"},
        {"name of 767", with([](Record &r) { r.nameLength = 767; }), "name reference"},
        {"empty name", with([](Record &r) { r.nameLength = 1; }), "name reference"},
        {"no terminator", with([](Record &r) { r.terminate = false; }), "name outside record or missing terminator"},
        {"name in attributes", with([](Record &r) { r.nameOffsetAdjust = -8; }),
            "name outside record or missing terminator"},
        {"dot dot", with([](Record &r) { r.name = ".."; }), "unsafe or undecodable filename"},
        {"slash", with([](Record &r) { r.name = "a/b"; }), "unsafe or undecodable filename"},
        {"not UTF-8", with([](Record &r) { r.name = "bad\xff"; }), "unsafe or undecodable filename"},
        {"inner NUL", with([](Record &r) { r.name = std::string("a\0b", 3); }), "unsafe or undecodable filename"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseError(c.buffer, c.count), prefix + c.message) << c.name;

    Record truncated;
    // Without the error bit the name reference comes directly after the header and the
    // modification time follows it.
    truncated.common = 0x80000001 | 0x400;
    truncated.file = 0;
    auto bytes = truncated.bytes();
    bytes.resize(24 + 8 + 8); // the name reference, then half the modification time
    // The header must state the shortened size. With the old length, the record would reach past
    // the buffer and be refused for its length before any attribute was read.
    const std::uint32_t length = 40;
    std::memcpy(bytes.data(), &length, 4);
    EXPECT_EQ(parseError(bytes), prefix + "truncated 64-bit attribute");
}

TEST(AnalyzeBulkDirectoryTest, LimitsThatAreStillAccepted)
{
    Record longest;
    // With its terminator this name takes 766 bytes, one less than the 767 refused above.
    longest.name = std::string(765, 'n');
    Record nanoseconds;
    nanoseconds.nanoseconds = 999'999'999;
    for (const Record *record : {&longest, &nanoseconds})
        EXPECT_EQ(parseError(record->bytes()), "accepted");
}

TEST(AnalyzeBulkDirectoryTest, LinuxOffersNoBulkReading)
{
    AnalyzeBulkDirectory reader;
    // Having no bulk reading is not an error: the call succeeds and the optional inside is empty.
    const auto batch = reader.readBatch(0, {});
    ASSERT_TRUE(batch.has_value());
    EXPECT_FALSE(batch->has_value());
    // A stop requested beforehand is reported as a cancellation, not as the empty answer.
    std::stop_source source;
    source.request_stop();
    EXPECT_TRUE(reader.readBatch(0, source.get_token()).error().isCancelled());
}

} // namespace
} // namespace quarnvel::test
