/*
 * Decodes one archive entry chunk by chunk and proves that the result has the length and CRC-32
 * its record declares. validateContents picks the stored or the deflate path; both pull bytes
 * through the caller's reader and push decoded chunks into one Sink, which carries the running
 * checksum. Chunks reach the consumer before the final checksum is compared, so what it received
 * counts only once the whole call has succeeded.
 */
#include "apps/updates/install/AppsUpdateZip.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace quarnvel {

namespace {

const char *const sizeOrChecksum = "The ZIP update expanded size or checksum is invalid.";

std::uint32_t crcOf(std::uint32_t crc, std::span<const std::uint8_t> bytes)
{
    return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

// Checksums, hands on and collects one decoded chunk.
struct Sink {
    // Held by reference, which is enough because a Sink lives only inside one validateContents
    // call.
    const AppsUpdateZip::Consumer &consume;
    bool collect = false;
    std::uint32_t crc = 0;
    AppsUpdateZip::Bytes collected;

    AppsUpdateResult<void> take(std::span<const std::uint8_t> chunk)
    {
        // An inflate call may consume input without producing output; the consumer is promised
        // that it sees no empty chunk.
        if (chunk.empty())
            return {};
        crc = crcOf(crc, chunk);
        if (collect)
            collected.insert(collected.end(), chunk.begin(), chunk.end());
        if (consume)
            return consume(chunk);
        return {};
    }
};

// Without compression both sizes must agree. The length proof rests on the reader returning
// exactly the count asked for: 150000 bytes are read as 65536, 65536 and 18928. An empty entry
// reads nothing and passes only with a CRC of 0.
AppsUpdateResult<void> stored(const AppsUpdateZipEntry &entry, const AppsUpdateZip::Reader &read, Sink &sink)
{
    if (entry.compressedBytes != entry.expandedBytes)
        return std::unexpected(AppsUpdateError::refused("The stored ZIP entry size is invalid."));
    std::int64_t done = 0;
    while (done < entry.expandedBytes) {
        const auto count
            = static_cast<std::size_t>(std::min<std::int64_t>(entry.expandedBytes - done, AppsUpdateZip::chunkBytes));
        auto chunk = read(entry.dataOffset + done, count);
        if (!chunk)
            return std::unexpected(chunk.error());
        if (auto taken = sink.take(*chunk); !taken)
            return taken;
        done += static_cast<std::int64_t>(count);
    }
    if (sink.crc != entry.crc)
        return std::unexpected(AppsUpdateError::refused(sizeOrChecksum));
    return {};
}

struct InflateEnd {
    void operator()(z_stream *stream) const
    {
        inflateEnd(stream);
        delete stream;
    }
};

AppsUpdateResult<void> deflated(
    const AppsUpdateZipEntry &entry, const AppsUpdateZip::Reader &read, Sink &sink, const std::stop_token &stop)
{
    auto *raw = new z_stream {};
    // Negative window bits select raw deflate, since ZIP data carries no zlib header or trailer.
    if (inflateInit2(raw, -MAX_WBITS) != Z_OK) {
        delete raw;
        return std::unexpected(AppsUpdateError::refused("The ZIP update could not be decoded."));
    }
    // Owned only from here on, because the deleter calls inflateEnd, which belongs to a stream
    // that was initialised; until then a plain delete is enough.
    const std::unique_ptr<z_stream, InflateEnd> stream(raw);
    auto output = std::make_unique<std::uint8_t[]>(AppsUpdateZip::chunkBytes);
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());

    AppsUpdateZip::Bytes input;
    std::int64_t readBytes = 0;
    std::int64_t produced = 0;
    for (;;) {
        // Refilled only when used up: next_in points into the input vector, so replacing it
        // earlier would lose unread bytes. Once all input is read, the loop still calls inflate to
        // drain the output it holds back.
        if (stream->avail_in == 0 && readBytes < entry.compressedBytes) {
            const auto count = static_cast<std::size_t>(
                std::min<std::int64_t>(entry.compressedBytes - readBytes, AppsUpdateZip::chunkBytes));
            auto chunk = read(entry.dataOffset + readBytes, count);
            if (!chunk)
                return std::unexpected(chunk.error());
            input = std::move(*chunk);
            readBytes += static_cast<std::int64_t>(count);
            stream->next_in = input.data();
            stream->avail_in = static_cast<uInt>(input.size());
        }
        const uInt availableBefore = stream->avail_in;
        stream->next_out = output.get();
        stream->avail_out = static_cast<uInt>(AppsUpdateZip::chunkBytes);
        const int result = inflate(stream.get(), Z_NO_FLUSH);
        const auto made = static_cast<std::int64_t>(AppsUpdateZip::chunkBytes - stream->avail_out);
        // A bomb stops at the first call that goes past the declared size, before anything is handed on.
        if (made > entry.expandedBytes - produced)
            return std::unexpected(AppsUpdateError::refused("The ZIP data expands beyond its declared size."));
        produced += made;
        if (auto taken = sink.take({output.get(), static_cast<std::size_t>(made)}); !taken)
            return taken;
        if (result == Z_STREAM_END) {
            // The stream must end on the last declared byte. With 70000 compressed bytes, a stream
            // ending inside the first chunk leaves readBytes at 65536 and is refused.
            if (stream->avail_in != 0 || readBytes != entry.compressedBytes)
                return std::unexpected(AppsUpdateError::refused("The ZIP update contains trailing compressed data."));
            if (produced != entry.expandedBytes || sink.crc != entry.crc)
                return std::unexpected(AppsUpdateError::refused(sizeOrChecksum));
            return {};
        }
        // A call that neither consumes nor produces would repeat for ever, as on truncated data.
        // This is tested after Z_STREAM_END because the closing call can make no visible progress
        // either.
        const bool stalled = stream->avail_in == availableBefore && made == 0;
        if (result != Z_OK || stalled)
            return std::unexpected(AppsUpdateError::refused("The ZIP update compressed data is invalid or truncated."));
        if (stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
    }
}

} // namespace

AppsUpdateResult<AppsUpdateZip::Bytes> AppsUpdateZip::validateContents(
    const AppsUpdateZipEntry &entry, const Reader &read, const Consumer &consume, std::stop_token stop)
{
    // Only a link's content is gathered in memory; other kinds go to the consumer alone.
    Sink sink {consume, entry.kind == AppsUpdateZipEntry::Kind::symlink, 0, {}};
    // Every method other than 0 is decoded as deflate, so the method must have been checked
    // before.
    auto decoded = entry.method == 0 ? stored(entry, read, sink) : deflated(entry, read, sink, stop);
    if (!decoded)
        return std::unexpected(decoded.error());
    return std::move(sink.collected);
}

} // namespace quarnvel
