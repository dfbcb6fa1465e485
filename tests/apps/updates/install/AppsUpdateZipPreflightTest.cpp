/*
 * Feeds archives to the preflight and checks the manifest or the exact sentence of refusal. Most
 * tests hand the bytes over from memory, which reaches the record checks without a file on disk;
 * the last two pin real files, to cover the gate on the file itself and changes made while it is
 * held. Broken archives come about in two ways: by setting odd fields before the archive is
 * written, or by patching finished bytes so that records contradict each other.
 */
#include "ZipWriterFixture.h"
#include "apps/updates/install/AppsUpdateZip.h"
#include "apps/updates/install/AppsUpdateZipPinnedArchive.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace quarnvel;
using namespace quarnvel::test;

namespace {


// The returned source keeps a reference to the bytes, so the string must outlive it.
AppsUpdateZip::Source memory(const std::string &bytes)
{
    return [&bytes](std::uint8_t *into, std::size_t count, std::int64_t offset) -> long {
        // An offset at or beyond the end gives 0, as a file read does at its end. This test also
        // keeps the subtraction below from wrapping around.
        if (static_cast<std::size_t>(offset) >= bytes.size())
            return 0;
        // Gives a short read near the end: with 10 bytes, a request for 4 at offset 8 returns 2.
        const std::size_t n = std::min(count, bytes.size() - static_cast<std::size_t>(offset));
        std::memcpy(into, bytes.data() + offset, n);
        return static_cast<long>(n);
    };
}

// Calls the record checks directly and so passes by the file gate of preflight. This is how inputs
// shorter than an end record can be tested at all.
AppsUpdateResult<AppsUpdateZipManifest> check(
    const std::string &bytes, std::int64_t entries = 100, std::int64_t expanded = noLimit)
{
    return AppsUpdateZip::preflightRecords(memory(bytes), static_cast<std::int64_t>(bytes.size()), entries, expanded);
}

std::string outcome(const std::string &bytes, std::int64_t entries = 100, std::int64_t expanded = noLimit)
{
    const auto result = check(bytes, entries, expanded);
    return result ? "accepted" : result.error().message();
}

// The order of entries is relied on elsewhere: index 0 is the folder, 1 the file and 2 the link,
// and the patches pick their records by these numbers.
ZipBytes app()
{
    return zipArchive({zipFolder("App"), zipFile("App/run", "#!/bin/sh\necho hi\n"), zipLink("App/current", "run")});
}

// Works on its own copy and changes bytes after writing, so only the patched field is altered and
// the other records keep their old values.
ZipBytes patched(ZipBytes zip, const std::function<void(ZipBytes &)> &change)
{
    change(zip);
    return zip;
}

const char *const unsafePath = "The ZIP update contains an unsafe or ambiguous non-UTF-8 path.";
// Shared by several end-record refusals: an empty archive, too many entries, a disk number, counts
// that disagree and a gap before the end record.
const char *const unsupported = "ZIP64, split or oversized update archives must use the app’s own updater.";

} // namespace

TEST(AppsUpdateZipPreflightTest, AcceptedArchiveBecomesAManifest)
{
    const auto zip = app();
    const auto manifest = check(zip.bytes);
    ASSERT_TRUE(manifest) << manifest.error().message();
    ASSERT_EQ(manifest->entries.size(), 3U);
    EXPECT_EQ(manifest->entries[0].name, "App");
    EXPECT_EQ(manifest->entries[0].kind, AppsUpdateZipEntry::Kind::directory);
    EXPECT_EQ(manifest->entries[0].permissions, 0755U);
    EXPECT_EQ(manifest->entries[1].kind, AppsUpdateZipEntry::Kind::file);
    EXPECT_EQ(manifest->entries[1].permissions, 0644U);
    // The data starts after the fixed 30 bytes of the local header and the 7 bytes of the name
    // App/run; no extra field lies between them.
    EXPECT_EQ(manifest->entries[1].dataOffset, static_cast<std::int64_t>(zip.locals[1] + 30 + 7));
    EXPECT_EQ(manifest->entries[2].linkTarget, "run");
    // The script has 18 bytes and the link target run has 3, so link targets count towards the
    // expanded size too.
    EXPECT_EQ(manifest->expandedBytes, 18 + 3);

    // Set-id bits dropped; no Unix mode gives the defaults.
    auto special = zipFile("tool", "x");
    // A regular file with the set-user-ID bit and 0777. The manifest keeps 0777 as it is; write
    // access for others is removed only when the files are written.
    special.mode = 0104777;
    auto dos = zipFile("readme", "x");
    // Host 0 means MS-DOS, so the upper half of the external attributes is not taken as a Unix
    // mode.
    dos.host = 0;
    const auto modes = check(zipArchive({special, dos}).bytes);
    ASSERT_TRUE(modes);
    EXPECT_EQ(modes->entries[0].permissions, 0777U);
    EXPECT_EQ(modes->entries[1].permissions, 0644U);
}

TEST(AppsUpdateZipPreflightTest, TailAndEndRecord)
{
    // The three strings are what comes before the archive, its comment and what follows it. 65,535
    // is the largest length a 16-bit field can hold, so the end record lies as far from the end of
    // the file as a comment can push it.
    EXPECT_EQ(outcome(zipArchive({zipFile("a", "x")}, {"", std::string(65535, 'c'), ""}).bytes), "accepted");
    // One byte after the comment is enough for refusal, because the end record and its comment
    // must reach exactly to the end of the file.
    EXPECT_EQ(outcome(zipArchive({zipFile("a", "x")}, {"", "note", "!"}).bytes),
        "The update is not a complete supported ZIP archive.");
    EXPECT_EQ(outcome(zipArchive({zipFile("a", "x")}, {"MZ stub", "", ""}).bytes),
        "The ZIP update contains unlisted, overlapping or prefixed local records.");
    EXPECT_EQ(outcome(zipArchive({}).bytes), unsupported);
    // Shorter than an end record (the file gate refuses these first; the fuzzer feeds them).
    EXPECT_EQ(outcome(""), "The update is not a complete supported ZIP archive.");
    // An archive without entries is just its 22-byte end record, so cutting off the first byte
    // leaves 21 and breaks the signature.
    EXPECT_EQ(outcome(zipArchive({}).bytes.substr(1)), "The update is not a complete supported ZIP archive.");
    const auto two = zipArchive({zipFile("a", "x"), zipFile("b", "y")}).bytes;
    // A limit of 0 still lets one entry through, while the next line shows that two are refused.
    EXPECT_EQ(outcome(zipArchive({zipFile("a", "x")}).bytes, 0), "accepted");
    EXPECT_EQ(outcome(two, 0), unsupported);
    EXPECT_EQ(outcome(two, 2), "accepted");
    // The two files expand to 2 bytes against a limit of 1, while the count of 2 is allowed, so
    // only the size can be the cause.
    EXPECT_EQ(outcome(two, 2, 1), "The expanded update exceeds its size limit.");
    // Offset 4 of the end record is the number of this disk; any value but 0 marks a split
    // archive.
    EXPECT_EQ(outcome(patched(app(), [](ZipBytes &z) { z.put16(z.endRecord + 4, 1); }).bytes), unsupported);
    // Offset 8 counts the entries on this disk. It now says 2 while the total at offset 10 still
    // says 3.
    EXPECT_EQ(outcome(patched(app(), [](ZipBytes &z) { z.put16(z.endRecord + 8, 2); }).bytes), unsupported);
    EXPECT_EQ(outcome(patched(app(),
                  [](ZipBytes &z) {
                      // Both counts now agree on 2, so the end record is consistent in itself, and
                      // the third central record is found as a surplus.
                      z.put16(z.endRecord + 8, 2);
                      z.put16(z.endRecord + 10, 2);
                  }).bytes),
        "The ZIP update contains extra central records.");
    // A gap between the directory and the end record (where a ZIP64 locator would sit).
    auto gap = app();
    // The directory's offset and size still describe its old place, so it now ends four bytes
    // before the end record.
    gap.bytes.insert(gap.endRecord, "gap!");
    EXPECT_EQ(outcome(gap.bytes), unsupported);
}

TEST(AppsUpdateZipPreflightTest, MalformedRecordTable)
{
    auto encrypted = zipFile("a", "x");
    // Bit 0 of the flags marks an encrypted entry.
    encrypted.flags = 1;
    auto bzip = zipFile("a", "x");
    // Method 12 is bzip2. The data need not be a real stream, since the method is refused before
    // anything is expanded.
    bzip.method = 12;
    bzip.data = "x";
    auto highByte = zipFile("caf\xC3\xA9", "x");
    auto utf8 = highByte;
    // Bit 11 declares the name to be UTF-8. The bytes are the same as in highByte, so the flag
    // alone decides between acceptance and refusal.
    utf8.flags = 1 << 11;
    auto sizedFolder = zipFolder("d");
    sizedFolder.content = "x";
    auto deflatedFolder = zipFolder("d");
    deflatedFolder.method = 8;
    auto crcFolder = zipFolder("d");
    crcFolder.crc = 7;
    auto fifo = zipFile("p", "");
    // The type bits 010000 mean a named pipe; the low bits are an ordinary 0644.
    fifo.mode = 010644;
    auto dosFolder = zipFile("d", "");
    dosFolder.method = 0;
    dosFolder.mode = 0;
    dosFolder.host = 0;
    // 0x10 is the MS-DOS directory attribute. With host 0, no Unix mode and no slash given in the
    // name, it is what marks this entry as a folder, and the method is stored because folders with
    // method 8 are refused.
    dosFolder.externalLow = 0x10;
    // Too long and empty targets get the same sentence; compare emptyLink below.
    auto bigLink = zipLink("l", std::string(4097, 'a'));
    auto absoluteLink = zipLink("l", "/etc");
    auto emptyLink = zipLink("l", "");
    auto controlLink = zipLink("l", "a\nb");
    auto formatLink = zipLink("l", "a\xE2\x80\x8B" "b"); // U+200B, a format character
    auto nextLineLink = zipLink("l", "a\xC2\x85" "b"); // U+0085, a control beyond ASCII
    // Sets the UTF-8 flag so that a name is judged by its characters and not turned away for a
    // missing flag.
    const auto utf8Named = [](const std::string &name) {
        auto file = zipFile(name, "x");
        file.flags = 1 << 11;
        return file;
    };
    auto extra = zipFile("a", "x");
    // Tag 0x5455 and length 5, both little-endian, followed by five bytes of payload, make 9 in
    // all. The explicit count is needed because the zero byte would otherwise end the string
    // early.
    extra.extra = std::string("\x55\x54\x05\x00\x01\x02\x03\x04\x05", 9);
    auto unknownExtra = zipFile("a", "x");
    // The block is well formed, with tag 0x0001, length 8 and eight bytes, so the refusal is about
    // the tag and not the shape.
    unknownExtra.extra = std::string("\x01\x00\x08\x00zip64!!!", 12);
    auto shortExtra = zipFile("a", "x");
    // Three bytes cannot hold even the four-byte header of tag and length.
    shortExtra.extra = std::string("\x55\x54\x00", 3);
    auto withSignature = zipFile("a", "described");
    withSignature.descriptor = true;
    auto withoutSignature = withSignature;
    // The signature before a data descriptor is optional in the format, so both forms must be
    // accepted.
    withoutSignature.descriptorSignature = false;
    auto badDescriptor = withSignature;
    // A wrong CRC set before writing is caught when the data is expanded; the row that patches
    // only the finished descriptor gets the descriptor's own sentence instead.
    badDescriptor.crc = 5;

    struct Case {
        const char *what;
        std::string bytes;
        const char *outcome;
    };
    // Patches use fixed offsets. In a local record 8 is the method, 14 the CRC and 30 the name; in
    // a central record 20 is the compressed size, 42 the offset of the local record and 46 the
    // name. A signed descriptor takes 16 bytes just before the directory, so its CRC starts 12
    // bytes before the first central record.
    const Case cases[] = {
        {"encryption", zipArchive({encrypted}).bytes,
            "The ZIP update uses unsupported encryption, compression, ZIP64 or filename metadata."},
        {"other method", zipArchive({bzip}).bytes,
            "The ZIP update uses unsupported encryption, compression, ZIP64 or filename metadata."},
        {"high byte without the UTF-8 flag", zipArchive({highByte}).bytes, unsafePath},
        {"high byte with the UTF-8 flag", zipArchive({utf8}).bytes, "accepted"},
        {"folder with a trailing slash", zipArchive({zipFolder("a/b")}).bytes, "accepted"},
        {"case collision", zipArchive({zipFile("Info", "x"), zipFile("info", "y")}).bytes,
            "The ZIP update contains colliding or duplicate paths."},
        {"folder and file of one name", zipArchive({zipFolder("a"), zipFile("a", "y")}).bytes,
            "The ZIP update contains colliding or duplicate paths."},
        {"NFC and NFD",
            zipArchive({utf8,
                           [] {
                               auto nfd = zipFile("cafe\xCC\x81", "y");
                               // Without this flag the entry would be refused for its high bytes
                               // and the collision would not be reached.
                               nfd.flags = 1 << 11;
                               return nfd;
                           }()})
                .bytes,
            "The ZIP update contains colliding or duplicate paths."},
        {"folder with a size", zipArchive({sizedFolder}).bytes, "The ZIP update contains an invalid directory entry."},
        {"folder with method 8", zipArchive({deflatedFolder}).bytes,
            "The ZIP update contains an invalid directory entry."},
        {"folder with a CRC", zipArchive({crcFolder}).bytes, "The ZIP update expanded size or checksum is invalid."},
        {"MS-DOS folder bit", zipArchive({dosFolder}).bytes, "accepted"},
        {"named pipe", zipArchive({fifo}).bytes, "The ZIP update contains special or linked filesystem entries."},
        {"oversized link", zipArchive({bigLink}).bytes, "The ZIP update contains an oversized symbolic link."},
        {"empty link", zipArchive({emptyLink}).bytes, "The ZIP update contains an oversized symbolic link."},
        {"absolute link", zipArchive({absoluteLink}).bytes, "The ZIP update contains an unsafe link target."},
        {"control in link", zipArchive({controlLink}).bytes, "The ZIP update contains an unsafe link target."},
        {"format character in link", zipArchive({formatLink}).bytes, "The ZIP update contains an unsafe link target."},
        {"C1 control in link", zipArchive({nextLineLink}).bytes, "The ZIP update contains an unsafe link target."},
        {"a parent component", zipArchive({zipFile("../x", "x")}).bytes,
            "The ZIP update contains a path outside its extraction folder."},
        {"a parent component inside", zipArchive({zipFile("a/../../x", "x")}).bytes,
            "The ZIP update contains a path outside its extraction folder."},
        {"an absolute name", zipArchive({zipFile("/etc/x", "x")}).bytes,
            "The ZIP update contains a path outside its extraction folder."},
        {"an empty component", zipArchive({zipFile("a//b", "x")}).bytes,
            "The ZIP update contains an unsafe or ambiguous path."},
        {"a format character in a UTF-8 name", zipArchive({utf8Named("a\xE2\x80\x8B" "b")}).bytes,
            "The ZIP update contains an unsafe or ambiguous path."},
        {"timestamp extra", zipArchive({extra}).bytes, "accepted"},
        {"unknown extra", zipArchive({unknownExtra}).bytes,
            "The ZIP update contains unsupported extra metadata; use its original updater."},
        {"truncated extra", zipArchive({shortExtra}).bytes, "The ZIP update extra metadata is truncated."},
        {"descriptor with signature", zipArchive({withSignature}).bytes, "accepted"},
        {"descriptor without signature", zipArchive({withoutSignature}).bytes, "accepted"},
        {"descriptor with a wrong CRC",
            patched(zipArchive({withSignature}), [](ZipBytes &z) { z.put32(z.centrals[0] - 12, 5); }).bytes,
            "The ZIP update data descriptor is invalid."},
        {"descriptor disagrees with central CRC", zipArchive({badDescriptor}).bytes,
            "The ZIP update expanded size or checksum is invalid."},
        {"local CRC differs", patched(app(), [](ZipBytes &z) { z.put32(z.locals[1] + 14, 1); }).bytes,
            "The ZIP update sizes or checksums disagree."},
        {"local method differs", patched(app(), [](ZipBytes &z) { z.put16(z.locals[1] + 8, 0); }).bytes,
            "The ZIP update local and central records disagree."},
        {"local name differs", patched(app(), [](ZipBytes &z) { z.bytes[z.locals[1] + 30] = 'B'; }).bytes,
            "The ZIP update contains conflicting local filenames."},
        {"central signature", patched(app(), [](ZipBytes &z) { z.bytes[z.centrals[1]] = 'Q'; }).bytes,
            "The ZIP update central directory is invalid."},
        {"local offset of another record", patched(app(), [](ZipBytes &z) { z.put32(z.centrals[2] + 42, 0); }).bytes,
            "The ZIP update local and central records disagree."},
        {"unlisted data before the directory",
            patched(app(),
                [](ZipBytes &z) {
                    const std::size_t directory = z.centrals[0];
                    z.bytes.insert(directory, "junk");
                    // The insertion moved the end record by 4, and offset 16 within it holds the
                    // start of the directory. Moving that start by 4 as well keeps the directory
                    // valid, so the junk before it is all that is wrong.
                    z.put32(z.endRecord + 4 + 16, static_cast<std::uint32_t>(directory + 4));
                })
                .bytes,
            "The ZIP update contains unlisted data before its directory."},
        {"same local record twice",
            patched(zipArchive({zipFile("a", "x"), zipFile("b", "x")}),
                [](ZipBytes &z) {
                    // Points the second central record at the first local record, which starts at
                    // 0. Its name is changed to a as well, so that it matches that local record,
                    // and the shared name is then reported as a duplicate.
                    z.put32(z.centrals[1] + 42, 0);
                    z.bytes[z.centrals[1] + 46] = 'a';
                    z.bytes[z.locals[1] + 30] = 'a';
                })
                .bytes,
            "The ZIP update contains colliding or duplicate paths."},
        {"data into the directory", patched(app(), [](ZipBytes &z) { z.put32(z.centrals[2] + 20, 1000); }).bytes,
            "The ZIP update overlaps its own directory records."},
        {"entry below a link", zipArchive({zipFolder("a"), zipLink("l", "a"), zipFile("l/x", "x")}).bytes,
            "ZIP entries below symbolic-link aliases require the app’s own updater."},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.what);
        // Does not stop at a mismatch, so one run reports all failing rows, each with its label.
        EXPECT_EQ(outcome(item.bytes), item.outcome);
    }
}

TEST(AppsUpdateZipPreflightTest, PathRule)
{
    // Has 128 components in 255 bytes. The same path with one more /d, making 129, is in the
    // refused list.
    const std::string deep128 = [] {
        std::string path = "d";
        for (int i = 1; i < 128; ++i)
            path += "/d";
        return path;
    }();
    // A trailing slash is allowed, as folder names in a ZIP end in one. A single component may
    // have 255 bytes; the refused list has one of 256.
    for (const std::string &good :
        std::vector<std::string> {"a", "a/b/", "App/Contents/Info.plist", deep128, std::string(255, 'n')})
        EXPECT_TRUE(AppsUpdateZip::validPath(good)) << good;
    // The refusals include a leading dash, a backslash, a colon, a control character, the format
    // character U+200B and a byte that is not valid UTF-8. Dot and parent components are refused
    // wherever they stand, even where the path would stay inside.
    for (const std::string &bad :
        std::vector<std::string> {std::string(), std::string("/a"), std::string("-rf"), std::string("a//b"),
            std::string("a/./b"), std::string("a/.."), std::string("a\\b"), std::string("C:x"), std::string("a\tb"),
            std::string("a\xE2\x80\x8B"
                        "b"),
            std::string("a\xFF"), deep128 + "/d", std::string(256, 'n')})
        EXPECT_FALSE(AppsUpdateZip::validPath(bad)) << bad;
}

TEST(AppsUpdateZipPreflightTest, FileGateThroughThePinnedArchive)
{
    TemporaryFolder folder;
    const std::string good = app().bytes;
    folder.writeFile("artifact.zip", good);
    auto pinned = AppsUpdateZipPinnedArchive::pin(folder / "artifact.zip");
    ASSERT_TRUE(pinned);
    const auto manifest = AppsUpdateZip::preflight(*pinned, 100, noLimit);
    ASSERT_TRUE(manifest) << manifest.error().message();
    EXPECT_EQ(manifest->entries.size(), 3U);
    EXPECT_TRUE(pinned->verify(manifest->archiveIdentity));
    // The third argument is the end that the range may not pass, here the size of the file.
    EXPECT_EQ(pinned->read(0, 4, static_cast<std::int64_t>(good.size()))->size(), 4U);
    // Two bytes before the end, a request for 4 passes the given end by 2, so the range itself is
    // refused.
    EXPECT_EQ(pinned->read(static_cast<std::int64_t>(good.size()) - 2, 4, static_cast<std::int64_t>(good.size()))
                  .error()
                  .message(),
        "The ZIP entry points outside its pinned archive.");
    // The range ends at size plus 6, below the claimed end of size plus 10, so the bounds check
    // passes. The file has no bytes there, and that is reported as a change.
    EXPECT_EQ(pinned->read(static_cast<std::int64_t>(good.size()) + 2, 4, static_cast<std::int64_t>(good.size()) + 10)
                  .error()
                  .message(),
        "The pinned ZIP entry changed during extraction.");

    // Replaced under the same name after preflight.
    folder.writeFile("replaced.zip", good);
    // The new file has the same bytes, so verify must notice that the name no longer leads to the
    // pinned file.
    ASSERT_EQ(::rename((folder / "replaced.zip").c_str(), (folder / "artifact.zip").c_str()), 0);
    EXPECT_EQ(pinned->verify(manifest->archiveIdentity).error().message(), "The ZIP archive changed after preflight.");

    const std::string gate = "The ZIP update is not a bounded owned regular file.";
    // The last 21 bytes are one fewer than an end record needs.
    folder.writeFile("short.zip", good.substr(good.size() - 21));
    folder.writeFile("linked.zip", good);
    // Gives linked.zip a second hard link; its content is a good archive, so the link count is
    // what the gate objects to.
    ASSERT_EQ(::link((folder / "linked.zip").c_str(), (folder / "second.zip").c_str()), 0);
    // No process writes to this pipe. Opening it for reading in the ordinary blocking way would
    // wait for a writer, so pin has to return without that or the test hangs.
    ASSERT_EQ(::mkfifo((folder / "pipe.zip").c_str(), 0600), 0);
    for (const char *name : {"short.zip", "linked.zip", "pipe.zip"}) {
        SCOPED_TRACE(name);
        // Pinning succeeds for all three names; it is preflight that refuses them.
        auto held = AppsUpdateZipPinnedArchive::pin(folder / name);
        ASSERT_TRUE(held);
        const auto refused = AppsUpdateZip::preflight(*held, 100, noLimit);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), gate);
    }

    // A symbolic link is already turned away by pin, even though its target is a regular file.
    folder.makeSymlink(folder / "artifact.zip", "alias.zip");
    EXPECT_EQ(AppsUpdateZipPinnedArchive::pin(folder / "alias.zip").error().message(),
        "The ZIP update could not be pinned safely.");
}

TEST(AppsUpdateZipPreflightTest, AFileTouchedDuringPreflightIsRefused)
{
    TemporaryFolder folder;
    folder.writeFile("artifact.zip", app().bytes);
    const std::string path = folder / "artifact.zip";
    int reads = 0;
    // Between two reads the file only gets another modification time: same bytes, same inode.
    auto pinned = AppsUpdateZipPinnedArchive::pin(path, [&] {
        if (++reads == 2) {
            // The first element leaves the access time alone and the second sets the modification
            // time to a fixed moment in the past, which differs from that of the file just
            // written.
            const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
    });
    ASSERT_TRUE(pinned);
    const auto refused = AppsUpdateZip::preflight(*pinned, 100, noLimit);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "The ZIP update changed during verification.");
    // More than two reads show that preflight went on after the change, so the refusal comes from
    // a later check and not from the read that was disturbed.
    EXPECT_GT(reads, 2);
}
