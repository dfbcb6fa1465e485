/*
 * Decodes a packed buffer of directory records into entries with a name and optional metadata.
 * parse steps through the buffer by each record's own length, checks the header words, then lets
 * RecordReader take the optional fields in a fixed order before it resolves the name. One
 * malformed record rejects the whole buffer, so callers never get a partial list. readBatch
 * supplies no buffer here: it reports cancellation or an empty optional.
 */
#include "analyze/engine/AnalyzeBulkDirectory.h"

#include "foundation/Utf8.h"
#include "platform/SysError.h"

#include <cstring>

namespace quarnvel {

namespace {

// The constants down to nameBit are tested against a record's common word. The three after them
// belong to its file word, so equal values in the two groups would not clash.
constexpr std::uint32_t returnedAttributes = 0x80000000;
constexpr std::uint32_t entryErrorBit = 0x20000000;
constexpr std::uint32_t fileIdBit = 0x02000000;
constexpr std::uint32_t modificationTimeBit = 0x00000400;
constexpr std::uint32_t objectTypeBit = 0x00000008;
constexpr std::uint32_t nameBit = 0x00000001;
constexpr std::uint32_t linkCountBit = 0x001;
constexpr std::uint32_t allocatedSizeBit = 0x004;
constexpr std::uint32_t dataLengthBit = 0x200;
// Six 32-bit words: the record length, then the common, volume, directory, file and fork words.
constexpr std::size_t headerSize = 24;

using Failure = std::unexpected<AnalyzeWalkError>;

Failure malformed(const char *message)
{
    return std::unexpected(AnalyzeWalkError::failure(AnalyzeBulkError::malformed(message)));
}

// Reads values of one record by copying bytes, never past the record's end.
class RecordReader {
public:
    RecordReader(const std::byte *record, std::size_t length)
        : m_record(record)
        , m_length(length)
    {
    }

    // Starts just behind the header and advances only after a successful read, so it also marks
    // where the fixed fields end.
    std::size_t position = headerSize;

    template <typename T> std::expected<T, AnalyzeWalkError> read()
    {
        if (position + sizeof(T) > m_length)
            return malformed(sizeof(T) == 4 ? "truncated 32-bit attribute" : "truncated 64-bit attribute");
        T value;
        // Copying avoids an unaligned access: records and fields are only sure to start on 4-byte
        // steps, while some values take 8 bytes.
        std::memcpy(&value, m_record + position, sizeof(T));
        position += sizeof(T);
        return value;
    }

private:
    const std::byte *m_record;
    std::size_t m_length;
};

// Does no bounds check. parse makes sure of four readable bytes before taking the length, and of
// the full header before taking the other words.
std::uint32_t u32At(const std::byte *at)
{
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

std::string AnalyzeBulkError::filesystem(int code)
{
    return "Bulk filesystem metadata: " + errnoText(code);
}

AnalyzeBulkBatch AnalyzeBulkDirectory::readBatch(int /*fd*/, std::stop_token stop) const
{
    if (stop.stop_requested())
        return std::unexpected(AnalyzeWalkError::cancelled());
    return std::nullopt;
}

std::expected<std::vector<AnalyzeBulkEntry>, AnalyzeWalkError> AnalyzeBulkDirectory::parse(
    std::span<const std::byte> buffer, std::uint32_t recordCount, std::stop_token stop)
{
    // Both limits are tested before reserve, so an oversized count cannot cause a huge allocation.
    if (recordCount > maximumRecords || buffer.size() > bufferSize)
        return malformed("record count or buffer size");
    std::vector<AnalyzeBulkEntry> entries;
    if (recordCount == 0)
        return entries;
    entries.reserve(recordCount);

    std::size_t start = 0;
    for (std::uint32_t index = 0; index < recordCount; ++index) {
        if (stop.stop_requested())
            return std::unexpected(AnalyzeWalkError::cancelled());
        // Also keeps start below the buffer size, so the subtraction in the length check cannot
        // wrap around.
        if (start + 4 > buffer.size())
            return malformed("record length");
        const std::byte *record = buffer.data() + start;
        const std::uint32_t length = u32At(record);
        // The minimum guarantees that the loop moves forward, and the multiple of four keeps the
        // next record aligned within the buffer.
        if (length < headerSize || length % 4 != 0 || length > buffer.size() - start)
            return malformed("record length");

        const std::uint32_t common = u32At(record + 4);
        const std::uint32_t volume = u32At(record + 8);
        const std::uint32_t directory = u32At(record + 12);
        const std::uint32_t file = u32At(record + 16);
        const std::uint32_t fork = u32At(record + 20);
        // The name and the returned-attributes bit are required, and four other common bits are
        // optional. An unknown bit must be refused, because its field would shift all the fields
        // after it.
        if ((common & ~(entryErrorBit | fileIdBit | modificationTimeBit | objectTypeBit))
                != (returnedAttributes | nameBit)
            || volume != 0 || directory != 0 || fork != 0
            || (file & ~(linkCountBit | allocatedSizeBit | dataLengthBit)) != 0)
            return malformed("unsupported returned attribute set");

        RecordReader reader(record, length);
        AnalyzeBulkEntry entry;
        // An entry with an error code is still read to its end and returned, so the caller learns
        // which name failed.
        if (common & entryErrorBit) {
            const auto error = reader.read<std::int32_t>();
            if (!error)
                return std::unexpected(error.error());
            if (*error < 0)
                return malformed("negative entry error");
            entry.errorCode = *error;
        }
        // The name's offset counts from this field, not from the start of the record, so the
        // position is kept before reading on.
        const std::size_t nameField = reader.position;
        const auto nameOffset = reader.read<std::int32_t>();
        if (!nameOffset)
            return std::unexpected(nameOffset.error());
        const auto nameLength = reader.read<std::uint32_t>();
        if (!nameLength)
            return std::unexpected(nameLength.error());
        // From here on the order of the reads is the layout itself. An absent bit takes no space,
        // and its member of the entry keeps its default.
        if (common & objectTypeBit) {
            const auto type = reader.read<std::uint32_t>();
            if (!type)
                return std::unexpected(type.error());
            entry.objectType = *type;
        }
        if (common & modificationTimeBit) {
            const auto seconds = reader.read<std::int64_t>();
            if (!seconds)
                return std::unexpected(seconds.error());
            const auto nanoseconds = reader.read<std::uint64_t>();
            if (!nanoseconds)
                return std::unexpected(nanoseconds.error());
            // Nanoseconds must be below one full second, which also makes the cast to a signed
            // value lossless.
            if (*nanoseconds >= 1'000'000'000)
                return malformed("modification nanoseconds");
            entry.modificationSeconds = *seconds;
            entry.modificationNanoseconds = static_cast<std::int64_t>(*nanoseconds);
        }
        if (common & fileIdBit) {
            const auto id = reader.read<std::uint64_t>();
            if (!id)
                return std::unexpected(id.error());
            entry.fileID = *id;
        }
        if (file & linkCountBit) {
            const auto links = reader.read<std::uint32_t>();
            if (!links)
                return std::unexpected(links.error());
            entry.linkCount = *links;
        }
        if (file & allocatedSizeBit) {
            const auto allocated = reader.read<std::int64_t>();
            if (!allocated)
                return std::unexpected(allocated.error());
            if (*allocated < 0)
                return malformed("negative allocated size");
            entry.allocatedBytes = *allocated;
        }
        if (file & dataLengthBit) {
            const auto logical = reader.read<std::int64_t>();
            if (!logical)
                return std::unexpected(logical.error());
            if (*logical < 0)
                return malformed("negative logical size");
            entry.logicalBytes = *logical;
        }

        // Added in 64 bits so that a large offset cannot overflow. The length includes the
        // terminating NUL, so 2 to 766 means a name of 1 to 765 bytes.
        const std::int64_t nameStart = static_cast<std::int64_t>(nameField) + *nameOffset;
        if (*nameOffset < 0 || *nameLength < 2 || *nameLength > 766 || nameStart > static_cast<std::int64_t>(length))
            return malformed("name reference");
        const auto nameBegin = static_cast<std::size_t>(nameStart);
        // The name has to lie behind the fixed fields and end inside the record. With all optional
        // fields but the error, the name field is at 24 and the fields end at 80, so an offset of
        // 56 is the smallest allowed. "a.txt" then takes bytes 80 to 85, and the record length is
        // at least 88.
        if (nameBegin < reader.position || nameBegin + *nameLength > length
            || record[nameBegin + *nameLength - 1] != std::byte {0})
            return malformed("name outside record or missing terminator");
        const std::string_view name(reinterpret_cast<const char *>(record + nameBegin), *nameLength - 1);
        // An entry must be a single path component: a slash, "." or ".." would point somewhere
        // other than a child of the listed folder.
        if (name.find('\0') != std::string_view::npos || !isValidUtf8(name) || name == "." || name == ".."
            || name.find('/') != std::string_view::npos)
            return malformed("unsafe or undecodable filename");
        entry.name = std::string(name);
        entries.push_back(std::move(entry));
        start += length;
    }
    return entries;
}

} // namespace quarnvel
