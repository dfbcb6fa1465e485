/*
 * Checks a ZIP archive without writing anything to disk and returns a manifest of its entries.
 * preflight records the identity of the pinned file, has its bytes judged through
 * preflightRecords, and accepts the manifest only if the file still has that identity afterwards.
 * Inside, run locates the end record, loads the central directory and calls record for each entry,
 * which compares the central fields with the local header and decodes the data. Names, folded keys
 * and the expanded total accumulate in the Preflight object, so one object serves one run.
 */
#include "apps/updates/install/AppsUpdateZip.h"
#include "apps/updates/install/AppsUpdateZipPinnedArchive.h"

#include "foundation/Utf8.h"
#include "platform/Sys.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace quarnvel {

namespace {

// An archive with no entries and no comment is just its 22-byte end record, so nothing shorter can
// be a ZIP file.
constexpr std::int64_t smallestArchive = 22;
constexpr std::int64_t largestArchive = std::int64_t {8} << 30;
// The comment after the 22-byte end record has a 16-bit length, so the record starts within the
// last 65,557 bytes or not at all.
constexpr std::size_t tailBytes = 65535 + 22;
constexpr std::uint32_t endSignature = 0x06054B50;
constexpr std::uint32_t centralSignature = 0x02014B50;
constexpr std::uint32_t localSignature = 0x04034B50;
constexpr std::uint32_t descriptorSignature = 0x08074B50;
constexpr std::uint16_t utf8Flag = 1 << 11;
constexpr std::uint16_t descriptorFlag = 1 << 3;

// Neither this nor u32 checks bounds: the caller must first prove that the whole little-endian
// field lies within the bytes.
std::uint16_t u16(const AppsUpdateZip::Bytes &bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t u32(const AppsUpdateZip::Bytes &bytes, std::size_t at)
{
    // Each byte is widened before its shift, because a byte of 0x80 or more moved up 24 places
    // would reach the sign bit of int. The bytes 50 4B 05 06 give 0x06054B50, the end signature.
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8
        | static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

struct Local {
    std::int64_t offset = 0;
    // One past the last byte of the record, data descriptor included, which is where the next
    // local record has to begin.
    std::int64_t end = 0;
    AppsUpdateZipEntry entry;
};

// The fields of one central record the later steps compare.
struct Central {
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressed = 0;
    std::uint32_t expanded = 0;
    std::uint16_t nameLength = 0;
    // Kept in 64 bits so that adding header, name and data lengths to it cannot wrap as a 32-bit
    // sum could.
    std::int64_t localOffset = 0;
};

class Preflight {
public:
    Preflight(const AppsUpdateZip::Source &source, std::int64_t size, std::stop_token stop)
        : m_source(source)
        , m_size(size)
        , m_stop(std::move(stop))
    {
    }

    AppsUpdateResult<AppsUpdateZip::Bytes> bytes(std::int64_t offset, std::size_t count) const
    {
        return AppsUpdateZip::boundedRead(m_source, offset, count, m_size, m_stop,
            {AppsUpdateZip::recordBytes, "The ZIP update contains an out-of-range record.",
                "The ZIP update changed while reading its records."});
    }

    AppsUpdateResult<AppsUpdateZipManifest> run(std::int64_t maximumEntries, std::int64_t maximumExpandedBytes);

private:
    AppsUpdateResult<Local> record(const AppsUpdateZip::Bytes &directory, std::size_t at, std::int64_t directoryOffset,
        std::int64_t maximumExpandedBytes);

    // Held by reference, so the source must outlive this object; preflightRecords meets that by
    // finishing the run within its own call.
    const AppsUpdateZip::Source &m_source;
    std::int64_t m_size;
    std::stop_token m_stop;
    std::unordered_set<std::string> m_names;
    std::unordered_set<std::string> m_keys;
    // Sum of the expanded sizes declared by the entries so far, compared with the limit before
    // each entry's data is decoded.
    std::int64_t m_expanded = 0;
};

AppsUpdateResult<AppsUpdateZipManifest> Preflight::run(std::int64_t maximumEntries, std::int64_t maximumExpandedBytes)
{
    const auto tailLength = static_cast<std::size_t>(std::min<std::int64_t>(m_size, tailBytes));
    const auto tail = bytes(m_size - static_cast<std::int64_t>(tailLength), tailLength);
    if (!tail)
        return std::unexpected(tail.error());
    std::optional<std::size_t> found;
    // Searches backwards from the last place where 22 bytes fit; a shorter tail gives no rounds.
    // The signature may also occur by chance in a comment or in data, so a match counts only when
    // its comment ends exactly at the end of the file: with a 10-byte comment, p + 32 must equal
    // tailLength.
    for (std::size_t p = tailLength < 22 ? 0 : tailLength - 22 + 1; p-- > 0;)
        if (u32(*tail, p) == endSignature && p + 22 + u16(*tail, p + 20) == tailLength) {
            found = p;
            break;
        }
    if (!found)
        return std::unexpected(AppsUpdateError::refused("The update is not a complete supported ZIP archive."));
    const std::size_t end = *found;
    const std::int64_t endOffset = m_size - static_cast<std::int64_t>(tailLength - end);
    const std::uint16_t total = u16(*tail, end + 10);
    const std::uint32_t directorySize = u32(*tail, end + 12);
    const std::uint32_t directoryOffset = u32(*tail, end + 16);
    // Both disk numbers must be zero and both entry counts equal, which rules out split archives;
    // 0xFFFF and 0xFFFFFFFF are the markers that send a reader to ZIP64 records. The directory
    // must end exactly where the end record starts, so nothing can sit between them. An entry
    // limit below 1 is treated as 1.
    if (u16(*tail, end + 4) != 0 || u16(*tail, end + 6) != 0 || total < 1 || total == 0xFFFF
        || u16(*tail, end + 8) != total || total > std::max<std::int64_t>(maximumEntries, 1) || directorySize < 1
        || directorySize > AppsUpdateZip::recordBytes || directoryOffset < 1 || directoryOffset == 0xFFFFFFFF
        || std::int64_t {directoryOffset} + directorySize != endOffset)
        return std::unexpected(
            AppsUpdateError::refused("ZIP64, split or oversized update archives must use the app’s own updater."));
    const auto directory = bytes(directoryOffset, directorySize);
    if (!directory)
        return std::unexpected(directory.error());

    std::vector<Local> locals;
    std::size_t position = 0;
    for (std::uint16_t index = 0; index < total; ++index) {
        if (m_stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        auto local = record(*directory, position, directoryOffset, maximumExpandedBytes);
        if (!local)
            return std::unexpected(local.error());
        // record has already proved that these three lengths fit in the directory, so position
        // never passes its end. That also keeps the unsigned subtraction directory.size() - at in
        // record from wrapping.
        position += 46 + u16(*directory, position + 28) + u16(*directory, position + 30) + u16(*directory, position + 32);
        locals.push_back(std::move(*local));
    }
    if (position != directorySize)
        return std::unexpected(AppsUpdateError::refused("The ZIP update contains extra central records."));

    // The directory may list entries in any order, so they are sorted by offset before the records
    // are checked to join without gaps. Records covering 0 to 100 and 100 to 250 pass when the
    // directory starts at 250; a start at 90 or 110 for the second is refused, as are two entries
    // sharing one local record.
    std::ranges::stable_sort(locals, {}, &Local::offset);
    std::int64_t expected = 0;
    for (const auto &local : locals) {
        if (local.offset != expected)
            return std::unexpected(
                AppsUpdateError::refused("The ZIP update contains unlisted, overlapping or prefixed local records."));
        expected = local.end;
    }
    if (expected != directoryOffset)
        return std::unexpected(AppsUpdateError::refused("The ZIP update contains unlisted data before its directory."));

    AppsUpdateZipManifest manifest;
    manifest.expandedBytes = m_expanded;
    for (auto &local : locals)
        manifest.entries.push_back(std::move(local.entry));
    // Comes last because whether an entry lies below a link, or a link leaves the folder, can be
    // judged only with the full list of entries.
    if (auto graph = AppsUpdateZip::validateNamespace(manifest.entries, m_stop); !graph)
        return std::unexpected(graph.error());
    return manifest;
}

AppsUpdateResult<Local> Preflight::record(const AppsUpdateZip::Bytes &directory, std::size_t at,
    std::int64_t directoryOffset, std::int64_t maximumExpandedBytes)
{
    if (directory.size() - at < 46 || u32(directory, at) != centralSignature)
        return std::unexpected(AppsUpdateError::refused("The ZIP update central directory is invalid."));
    // The values are matched to the fields of Central by position, so a change of order there must
    // be repeated here.
    Central central {u16(directory, at + 6), u16(directory, at + 8), u16(directory, at + 10), u32(directory, at + 16),
        u32(directory, at + 20), u32(directory, at + 24), u16(directory, at + 28), u32(directory, at + 42)};
    const std::uint16_t extraLength = u16(directory, at + 30);
    const std::uint16_t commentLength = u16(directory, at + 32);
    const std::size_t headerLength = std::size_t {46} + central.nameLength + extraLength + commentLength;
    // The mask leaves only flag bits 1, 2, 3 and 11: two deflate hints, the data descriptor and
    // UTF-8 names. Bit 0, encryption, is among those refused. Version 20 stands for ZIP 2.0, and
    // the length test here is what permits the name and extra fields to be read below.
    if (central.versionNeeded > 20 || (central.flags & 0xF7F1) != 0 || (central.method != 0 && central.method != 8)
        || u16(directory, at + 34) != 0 || central.nameLength == 0 || central.nameLength > 4096
        || headerLength > directory.size() - at || central.compressed == 0xFFFFFFFF || central.expanded == 0xFFFFFFFF
        || central.localOffset >= directoryOffset)
        return std::unexpected(AppsUpdateError::refused(
            "The ZIP update uses unsupported encryption, compression, ZIP64 or filename metadata."));

    const auto nameStart = directory.begin() + static_cast<std::ptrdiff_t>(at + 46);
    const AppsUpdateZip::Bytes nameBytes(nameStart, nameStart + central.nameLength);
    std::string decoded(nameBytes.begin(), nameBytes.end());
    const bool ascii = std::ranges::all_of(nameBytes, [](std::uint8_t byte) { return byte < 0x80; });
    // Without the UTF-8 flag the encoding of bytes from 0x80 up is not settled, so such a name
    // must be plain ASCII.
    if ((!(central.flags & utf8Flag) && !ascii) || !isValidUtf8(decoded))
        return std::unexpected(
            AppsUpdateError::refused("The ZIP update contains an unsafe or ambiguous non-UTF-8 path."));
    if (AppsUpdateZip::leavesFolder(decoded))
        return std::unexpected(AppsUpdateError::refused("The ZIP update contains a path outside its extraction folder."));
    if (!AppsUpdateZip::validPath(decoded))
        return std::unexpected(AppsUpdateError::refused("The ZIP update contains an unsafe or ambiguous path."));
    const bool trailingSlash = decoded.back() == '/';
    AppsUpdateZipEntry entry;
    entry.name = trailingSlash ? decoded.substr(0, decoded.size() - 1) : decoded;
    const bool newName = m_names.insert(entry.name).second;
    // The trailing slash is already gone, so "App/" and "App" collide. The folded key also catches
    // names that differ only in case, which would land on one file where the file system ignores
    // case.
    if (!m_keys.insert(AppsUpdateZip::foldedKey(entry.name)).second || !newName)
        return std::unexpected(AppsUpdateError::refused("The ZIP update contains colliding or duplicate paths."));
    const std::span<const std::uint8_t> centralExtra(directory.data() + at + 46 + central.nameLength, extraLength);
    if (auto extra = AppsUpdateZip::validateExtra(centralExtra); !extra)
        return std::unexpected(extra.error());

    const std::uint32_t external = u32(directory, at + 38);
    // The upper byte of the "made by" field names the host system: 3 is Unix and 19 is Darwin, and
    // setting bit 0x10 turns both into 19. Only these hosts keep a file mode in the upper half of
    // the external attributes: 0x81ED0000 gives 0100755, a regular file with permissions 755.
    const bool unixHost = (directory[at + 5] | 0x10) == 19;
    const std::uint32_t mode = unixHost ? external >> 16 : 0;
    const std::uint32_t type = mode & S_IFMT;
    if (type == S_IFLNK) {
        entry.kind = AppsUpdateZipEntry::Kind::symlink;
        if (central.expanded < 1 || central.expanded > 4096 || central.compressed > AppsUpdateZip::chunkBytes)
            return std::unexpected(AppsUpdateError::refused("The ZIP update contains an oversized symbolic link."));
    } else if (type == S_IFDIR || trailingSlash || (external & 0x10) != 0) {
        // A directory may be marked by its mode, by the trailing slash or by the MS-DOS attribute
        // 0x10; one of them is enough, and the entry must then carry no data.
        entry.kind = AppsUpdateZipEntry::Kind::directory;
        if (central.compressed != 0 || central.expanded != 0 || central.method != 0)
            return std::unexpected(AppsUpdateError::refused("The ZIP update contains an invalid directory entry."));
    } else if (type != 0 && type != S_IFREG) {
        return std::unexpected(
            AppsUpdateError::refused("The ZIP update contains special or linked filesystem entries."));
    }
    // Written as a subtraction from the limit, so it asks what is left: with a limit of 1000 and
    // 700 used, an entry of 301 bytes is refused before any of it is decoded.
    if (maximumExpandedBytes - m_expanded < central.expanded)
        return std::unexpected(AppsUpdateError::refused("The expanded update exceeds its size limit."));
    m_expanded += central.expanded;

    const auto header = bytes(central.localOffset, 30);
    if (!header)
        return std::unexpected(header.error());
    if (u32(*header, 0) != localSignature || u16(*header, 4) != central.versionNeeded || u16(*header, 6) != central.flags
        || u16(*header, 8) != central.method || u16(*header, 26) != central.nameLength)
        return std::unexpected(AppsUpdateError::refused("The ZIP update local and central records disagree."));
    const std::uint16_t localExtraLength = u16(*header, 28);
    const auto localName = bytes(central.localOffset + 30, central.nameLength);
    if (!localName)
        return std::unexpected(localName.error());
    // Compared as raw bytes, since a reader that goes by local headers would otherwise extract the
    // entry under another name.
    if (*localName != nameBytes)
        return std::unexpected(AppsUpdateError::refused("The ZIP update contains conflicting local filenames."));
    const auto localExtra = bytes(central.localOffset + 30 + central.nameLength, localExtraLength);
    if (!localExtra)
        return std::unexpected(localExtra.error());
    if (auto extra = AppsUpdateZip::validateExtra(*localExtra); !extra)
        return std::unexpected(extra.error());

    const std::int64_t dataOffset = central.localOffset + 30 + central.nameLength + localExtraLength;
    const std::int64_t dataEnd = dataOffset + central.compressed;
    if (dataEnd > directoryOffset)
        return std::unexpected(AppsUpdateError::refused("The ZIP update overlaps its own directory records."));
    std::int64_t recordEnd = dataEnd;
    const std::uint32_t localValues[] = {u32(*header, 14), u32(*header, 18), u32(*header, 22)};
    const std::uint32_t centralValues[] = {central.crc, central.compressed, central.expanded};
    if (!(central.flags & descriptorFlag)) {
        if (!std::ranges::equal(localValues, centralValues))
            return std::unexpected(AppsUpdateError::refused("The ZIP update sizes or checksums disagree."));
    } else {
        // With a descriptor, the writer may leave these local fields zero because the values were
        // unknown when the header was written. A nonzero value must still agree with the
        // directory.
        for (int i = 0; i < 3; ++i)
            if (localValues[i] != 0 && localValues[i] != centralValues[i])
                return std::unexpected(
                    AppsUpdateError::refused("The ZIP update descriptor conflicts with its local header."));
        // 16 bytes, so the shorter descriptor may read into what follows; only its 12 count.
        const auto descriptor = bytes(dataEnd, 16);
        // The read stays inside the file even for the shorter form: the data ends no later than
        // the directory, and at least a 46-byte central record and the 22-byte end record follow.
        if (!descriptor)
            return std::unexpected(descriptor.error());
        // The descriptor's signature is optional, so the three values start at byte 4 or at byte 0
        // and the record grows by 16 or 12 bytes. A descriptor running into the directory is
        // caught when run compares the last end with the directory's offset.
        const std::size_t start = u32(*descriptor, 0) == descriptorSignature ? 4 : 0;
        if (u32(*descriptor, start) != central.crc || u32(*descriptor, start + 4) != central.compressed
            || u32(*descriptor, start + 8) != central.expanded)
            return std::unexpected(AppsUpdateError::refused("The ZIP update data descriptor is invalid."));
        recordEnd = dataEnd + static_cast<std::int64_t>(start) + 12;
    }

    // The mask drops the set-user-ID, set-group-ID and sticky bits. Entries without a Unix mode
    // get the usual defaults.
    if (mode != 0)
        entry.permissions = mode & 0777;
    else
        entry.permissions = entry.kind == AppsUpdateZipEntry::Kind::directory ? 0755 : 0644;
    entry.method = central.method;
    entry.compressedBytes = central.compressed;
    entry.expandedBytes = central.expanded;
    entry.dataOffset = dataOffset;
    entry.crc = central.crc;
    // Needs the method, sizes, offset and checksum set just above. The empty consumer means the
    // data is decoded only to prove its length and CRC-32, and only a link's content comes back.
    const auto content = AppsUpdateZip::validateContents(
        entry, [this](std::int64_t offset, std::size_t count) { return bytes(offset, count); }, {}, m_stop);
    if (!content)
        return std::unexpected(content.error());
    if (entry.kind == AppsUpdateZipEntry::Kind::symlink) {
        std::string target(content->begin(), content->end());
        // Judges the target's text alone; a relative target that climbs out through ".." is left
        // to validateNamespace, which knows the whole tree.
        if (target.empty() || target.front() == '/' || target.find('\\') != std::string::npos || !isValidUtf8(target)
            || AppsUpdateZip::hasControlCharacter(target))
            return std::unexpected(AppsUpdateError::refused("The ZIP update contains an unsafe link target."));
        entry.linkTarget = std::move(target);
    }
    return Local {central.localOffset, recordEnd, std::move(entry)};
}

} // namespace

AppsUpdateResult<AppsUpdateZipManifest> AppsUpdateZip::preflightRecords(const Source &source, std::int64_t size,
    std::int64_t maximumEntries, std::int64_t maximumExpandedBytes, std::stop_token stop)
{
    return Preflight(source, size, std::move(stop)).run(maximumEntries, maximumExpandedBytes);
}

AppsUpdateResult<AppsUpdateZipManifest> AppsUpdateZip::preflight(const AppsUpdateZipPinnedArchive &pinned,
    std::int64_t maximumEntries, std::int64_t maximumExpandedBytes, std::stop_token stop)
{
    const auto stat = sys::fstat(pinned.fd());
    // The file must have a single hard link and belong to the current user, so no second name
    // leads to the same content.
    if (!stat || !stat->isRegular() || stat->links != 1 || stat->owner != ::getuid()
        || static_cast<std::int64_t>(stat->size) < smallestArchive
        || static_cast<std::int64_t>(stat->size) > largestArchive)
        return std::unexpected(AppsUpdateError::refused("The ZIP update is not a bounded owned regular file."));
    const AppsFileRecord identity = AppsFileRecord::fromStat(*stat);
    auto manifest = preflightRecords(
        pinned.source(), static_cast<std::int64_t>(stat->size), maximumEntries, maximumExpandedBytes, std::move(stop));
    if (!manifest)
        return manifest;
    // The identity was taken before the first read, so a file altered or replaced under its name
    // while it was being checked is refused here and its manifest discarded.
    if (!pinned.denotes(identity))
        return std::unexpected(AppsUpdateError::refused("The ZIP update changed during verification."));
    manifest->archiveIdentity = identity;
    return manifest;
}

} // namespace quarnvel
