/*
 * Tests how AppsUpdateZip::validateContents decodes a single entry and holds it to its declared
 * sizes and checksum, for stored data (method 0) and deflate (method 8). An archive is a string in
 * memory: the prefix "PK!", then the entry's data, described by an AppsUpdateZipEntry built by
 * hand so that it can contradict the data. Bytes go from the MemoryArchive reader through the
 * decoder to an optional consumer, and the result itself carries content just for a symbolic link.
 * Refusals are compared by message, while errors from the reader or the consumer must come back
 * unchanged.
 */
#include "apps/updates/install/AppsUpdateZip.h"

#include "ZipWriterFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quarnvel;
using test::crcOf;
using test::rawDeflate;

namespace {

// Reads entry data out of an in-memory archive; counts calls and refuses reads past the end.
struct MemoryArchive {
    std::string bytes;
    int reads = 0;
    // The largest count requested in one call, by which a test proves that reads stay bounded.
    std::size_t largest = 0;

    AppsUpdateZip::Reader reader()
    {
        // Holds a pointer to this archive, so the archive must stay in place for as long as the
        // reader is used.
        return [this](std::int64_t offset, std::size_t count) -> AppsUpdateResult<AppsUpdateZip::Bytes> {
            ++reads;
            largest = std::max(largest, count);
            // The sign is tested first because a negative offset would turn into a huge number in
            // the cast. A read past the end fails as a whole instead of returning fewer bytes.
            if (offset < 0 || static_cast<std::size_t>(offset) + count > bytes.size())
                return std::unexpected(AppsUpdateError::refused("out of range"));
            return AppsUpdateZip::Bytes(bytes.begin() + offset, bytes.begin() + offset + static_cast<std::ptrdiff_t>(count));
        };
    }
};

// Sizes and checksum are taken as given, not worked out from data, so a case can declare wrong
// ones. The offset of 3 requires an archive that starts with exactly three bytes of prefix.
AppsUpdateZipEntry entryFor(std::uint16_t method, std::size_t compressed, std::size_t expanded, std::uint32_t crc)
{
    AppsUpdateZipEntry entry;
    entry.name = "data";
    entry.method = method;
    entry.compressedBytes = static_cast<std::int64_t>(compressed);
    entry.expandedBytes = static_cast<std::int64_t>(expanded);
    entry.dataOffset = 3; // behind a prefix, so offsets are proved absolute
    entry.crc = crc;
    return entry;
}

std::string refusal(const AppsUpdateResult<AppsUpdateZip::Bytes> &result)
{
    if (result)
        return "accepted";
    return result.error().message();
}

} // namespace

TEST(AppsUpdateZipContentsTest, DecodingRefusals)
{
    const std::string text = "ten bytes!";
    const std::string deflated = rawDeflate(text);
    // Eleven bytes once expanded, one more than the ten its case declares.
    const std::string stream = rawDeflate(text + "!");
    std::string stalling;
    // The length 5 is explicit because the literal starts with zero bytes and would otherwise end
    // at once. Growing past chunkBytes forces a second read.
    while (stalling.size() <= AppsUpdateZip::chunkBytes)
        stalling += std::string("\x00\x00\x00\xff\xff", 5);
    struct Case {
        const char *what;
        std::string data;
        AppsUpdateZipEntry entry;
        const char *sentence;
    };
    // The text has ten bytes, and a case departs from that in one respect. In the first, the
    // checksum is right and sizes 10 and 9 disagree; "^ 1" flips a single bit of a correct
    // checksum; two bytes are added after a finished stream or cut from its end.
    const Case cases[] = {
        {"stored sizes differ", text, entryFor(0, 10, 9, crcOf(text)), "The stored ZIP entry size is invalid."},
        {"empty stored entry with a CRC", "", entryFor(0, 0, 0, 1), "The ZIP update expanded size or checksum is invalid."},
        {"stored wrong CRC", text, entryFor(0, 10, 10, crcOf(text) ^ 1),
            "The ZIP update expanded size or checksum is invalid."},
        {"deflate wrong CRC", deflated, entryFor(8, deflated.size(), 10, crcOf(text) ^ 1),
            "The ZIP update expanded size or checksum is invalid."},
        {"deflate shorter than declared", deflated, entryFor(8, deflated.size(), 11, crcOf(text)),
            "The ZIP update expanded size or checksum is invalid."},
        {"deflate beyond declared", stream, entryFor(8, stream.size(), 10, crcOf(text + "!")),
            "The ZIP data expands beyond its declared size."},
        {"trailing data", deflated + "xx", entryFor(8, deflated.size() + 2, 10, crcOf(text)),
            "The ZIP update contains trailing compressed data."},
        {"truncated stream", deflated.substr(0, deflated.size() - 2), entryFor(8, deflated.size() - 2, 10, crcOf(text)),
            "The ZIP update compressed data is invalid or truncated."},
        {"corrupt stream", "\xff\xff\xff\xff", entryFor(8, 4, 10, crcOf(text)),
            "The ZIP update compressed data is invalid or truncated."},
        // Empty blocks that never end the stream: every byte is taken and nothing comes out,
        // across more than one read of the archive.
        {"stalling stream", stalling, entryFor(8, stalling.size(), 10, crcOf(text)),
            "The ZIP update compressed data is invalid or truncated."},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.what);
        MemoryArchive archive {"PK!" + item.data};
        const auto result = AppsUpdateZip::validateContents(item.entry, archive.reader());
        ASSERT_FALSE(result);
        ASSERT_TRUE(result.error().update());
        // The kind separates a refused archive from a failure of the filesystem or a cancellation.
        EXPECT_EQ(result.error().update()->kind, AppsUpdateError::Kind::refused);
        EXPECT_EQ(refusal(result), item.sentence);
    }
}

// One MiB is declared as 10 bytes, with the checksum of the first ten. A decoder that simply
// stopped at the declared size would find everything in order, so the excess itself has to be
// noticed, before it reaches the consumer.
TEST(AppsUpdateZipContentsTest, BombNeverHandsOnMoreThanDeclared)
{
    const std::string text(1 << 20, 'a');
    const std::string deflated = rawDeflate(text);
    MemoryArchive archive {"PK!" + deflated};
    std::size_t handed = 0;
    const auto result = AppsUpdateZip::validateContents(entryFor(8, deflated.size(), 10, crcOf(text.substr(0, 10))),
        archive.reader(), [&](std::span<const std::uint8_t> chunk) -> AppsUpdateResult<void> {
            handed += chunk.size();
            return {};
        });
    EXPECT_EQ(refusal(result), "The ZIP data expands beyond its declared size.");
    EXPECT_LE(handed, 10U);
}

TEST(AppsUpdateZipContentsTest, StreamsInBoundedChunksAndCollectsOnlyLinks)
{
    std::string text;
    // The numbers repeat after 10,007 steps, about 38,900 characters, which is farther back than
    // deflate's 32 KiB window reaches. The packed data therefore stays large as well. The product
    // peaks at 475,132,081 and fits an int.
    for (int i = 0; i < 60000; ++i)
        text += std::to_string(i * 7919 % 10007);
    const std::string deflated = rawDeflate(text);
    for (const std::uint16_t method : {0, 8}) {
        SCOPED_TRACE(method);
        const std::string &data = method == 0 ? text : deflated;
        MemoryArchive archive {"PK!" + data};
        std::string seen;
        bool emptyChunk = false;
        const auto result = AppsUpdateZip::validateContents(entryFor(method, data.size(), text.size(), crcOf(text)),
            archive.reader(), [&](std::span<const std::uint8_t> chunk) -> AppsUpdateResult<void> {
                emptyChunk = emptyChunk || chunk.empty();
                seen.append(reinterpret_cast<const char *>(chunk.data()), chunk.size());
                return {};
            });
        ASSERT_TRUE(result) << refusal(result);
        // A regular file's content goes to the consumer and is not collected in the result.
        EXPECT_TRUE(result->empty());
        EXPECT_EQ(seen, text);
        EXPECT_FALSE(emptyChunk);
        EXPECT_LE(archive.largest, AppsUpdateZip::chunkBytes);
    }

    const std::string target = "../Shared/lib";
    const std::string packed = rawDeflate(target);
    MemoryArchive archive {"PK!" + packed};
    // Without a consumer the target comes back in the result, because the entry's kind is symlink.
    auto link = entryFor(8, packed.size(), target.size(), crcOf(target));
    link.kind = AppsUpdateZipEntry::Kind::symlink;
    const auto collected = AppsUpdateZip::validateContents(link, archive.reader());
    ASSERT_TRUE(collected);
    EXPECT_EQ(std::string(collected->begin(), collected->end()), target);
}

TEST(AppsUpdateZipContentsTest, EmptyEntriesAndPassedOnErrors)
{
    MemoryArchive empty {"PK!"};
    EXPECT_TRUE(AppsUpdateZip::validateContents(entryFor(0, 0, 0, 0), empty.reader()));
    // A stored entry of size zero is accepted without touching the archive.
    EXPECT_EQ(empty.reads, 0);
    // Deflating nothing still produces a stream, so compressedBytes is above zero although zero
    // bytes are declared as expanded.
    const std::string emptyStream = rawDeflate("");
    MemoryArchive deflatedEmpty {"PK!" + emptyStream};
    EXPECT_TRUE(AppsUpdateZip::validateContents(entryFor(8, emptyStream.size(), 0, 0), deflatedEmpty.reader()));

    // The consumer's and the reader's own errors end decoding unchanged.
    MemoryArchive archive {"PK!ten bytes!"};
    const auto written = AppsUpdateZip::validateContents(entryFor(0, 10, 10, crcOf("ten bytes!")), archive.reader(),
        [](std::span<const std::uint8_t>) -> AppsUpdateResult<void> {
            return std::unexpected(AppsError::filesystem("The disk is full.", 28));
        });
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), AppsUpdateFailure(AppsError::filesystem("The disk is full.", 28)));
    // The archive has 13 bytes, and an entry of 20 starting at 3 would end at 23, so the reader's
    // own message must come through.
    EXPECT_EQ(refusal(AppsUpdateZip::validateContents(entryFor(0, 20, 20, 0), archive.reader())), "out of range");

    // Data, sizes and checksum are valid here, which leaves the stop request as the cause of the
    // error. The consumer is left empty.
    std::stop_source stop;
    stop.request_stop();
    const std::string stream = rawDeflate("ten bytes!");
    MemoryArchive cancelled {"PK!" + stream};
    const auto result
        = AppsUpdateZip::validateContents(entryFor(8, stream.size(), 10, crcOf("ten bytes!")), cancelled.reader(), {},
            stop.get_token());
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().apps());
    EXPECT_TRUE(result.error().apps()->isCancelled());
}
