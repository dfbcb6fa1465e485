/*
 * Builds ZIP archives in memory, byte by byte, so that tests can produce sound files as well as
 * deliberately inconsistent ones. The entry helpers fill in a spec, and zipArchive turns a list of
 * specs into local records, a central directory and an end record. Checksum, expanded size and
 * stored bytes are derived from the content unless the spec overrides them, and nothing checks
 * that the overrides agree. The recorded offsets let a test overwrite single header fields
 * afterwards with put16 and put32.
 */
#include "ZipWriterFixture.h"

#include <zlib.h>

#include <stdexcept>

namespace quarnvel::test {

std::string rawDeflate(std::string_view text)
{
    // Negative window bits make zlib emit a bare deflate stream without header or trailer, which
    // is the form ZIP method 8 stores.
    z_stream stream {};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can complete
    // without a loop.
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // The stream is trimmed and freed before the result is tested, so the throw below does not
    // leak the zlib state.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

std::uint32_t crcOf(std::string_view text)
{
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef *>(text.data()), text.size()));
}

} // namespace quarnvel::test

namespace quarnvel::test {

namespace {

void append16(std::string &out, std::uint32_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8 & 0xFF);
}

void append32(std::string &out, std::uint32_t value)
{
    // Low half first gives little-endian order: 0x04034B50 becomes the bytes 50 4B 03 04.
    append16(out, value & 0xFFFF);
    append16(out, value >> 16);
}

} // namespace

void ZipBytes::put16(std::size_t at, std::uint16_t value)
{
    std::string field;
    append16(field, value);
    // Replacing exactly as many bytes as were there keeps every recorded offset valid; an offset
    // past the end throws std::out_of_range.
    bytes.replace(at, 2, field);
}

void ZipBytes::put32(std::size_t at, std::uint32_t value)
{
    std::string field;
    append32(field, value);
    bytes.replace(at, 4, field);
}

ZipBytes zipArchive(const std::vector<ZipEntrySpec> &entries, const ZipSpec &layout)
{
    ZipBytes zip;
    zip.bytes = layout.prefix;
    std::string central;
    for (const auto &entry : entries) {
        const std::string data
            = entry.data.value_or(entry.method == 8 ? rawDeflate(entry.content) : entry.content);
        // The checksum covers the decoded content, not the stored bytes, so replacing data alone
        // leaves the checksum of the content in place.
        const std::uint32_t crc = entry.crc.value_or(crcOf(entry.content));
        const auto expanded = entry.expandedBytes.value_or(static_cast<std::uint32_t>(entry.content.size()));
        const auto compressed = static_cast<std::uint32_t>(data.size());
        const std::uint16_t flags = entry.flags | (entry.descriptor ? 8 : 0);
        // Offsets count from the start of the whole string, prefix included: after a 10-byte
        // prefix the first entry is at 10.
        zip.locals.push_back(zip.bytes.size());
        std::string &out = zip.bytes;
        append32(out, 0x04034B50);
        append16(out, 20);
        append16(out, flags);
        append16(out, entry.method);
        append32(out, 0);
        // With a descriptor the local header carries zeros, and the real values follow the data;
        // the central record has them either way.
        append32(out, entry.descriptor ? 0 : crc);
        append32(out, entry.descriptor ? 0 : compressed);
        append32(out, entry.descriptor ? 0 : expanded);
        append16(out, static_cast<std::uint32_t>(entry.name.size()));
        append16(out, static_cast<std::uint32_t>(entry.extra.size()));
        const std::size_t local = zip.locals.back();
        out += entry.name + entry.extra + data;
        if (entry.descriptor) {
            if (entry.descriptorSignature)
                append32(out, 0x08074B50);
            append32(out, crc);
            append32(out, compressed);
            append32(out, expanded);
        }
        zip.centrals.push_back(central.size());
        append32(central, 0x02014B50);
        central += static_cast<char>(20);
        central += static_cast<char>(entry.host);
        append16(central, 20);
        append16(central, flags);
        append16(central, entry.method);
        append32(central, 0);
        append32(central, crc);
        append32(central, compressed);
        append32(central, expanded);
        append16(central, static_cast<std::uint32_t>(entry.name.size()));
        append16(central, static_cast<std::uint32_t>(entry.extra.size()));
        append16(central, 0);
        append16(central, 0);
        append16(central, 0);
        // The Unix mode fills the upper 16 bits: 0100644 is 0x81A4, giving 0x81A40000.
        append32(central, entry.mode << 16 | entry.externalLow);
        append32(central, static_cast<std::uint32_t>(local));
        central += entry.name + entry.extra;
    }
    const std::size_t centralOffset = zip.bytes.size();
    // Central records were measured within their own string and become archive offsets once the
    // length of the local part is known.
    for (auto &offset : zip.centrals)
        offset += centralOffset;
    zip.bytes += central;
    zip.endRecord = zip.bytes.size();
    append32(zip.bytes, 0x06054B50);
    append16(zip.bytes, 0);
    append16(zip.bytes, 0);
    append16(zip.bytes, static_cast<std::uint32_t>(entries.size()));
    append16(zip.bytes, static_cast<std::uint32_t>(entries.size()));
    append32(zip.bytes, static_cast<std::uint32_t>(central.size()));
    append32(zip.bytes, static_cast<std::uint32_t>(centralOffset));
    append16(zip.bytes, static_cast<std::uint32_t>(layout.comment.size()));
    zip.bytes += layout.comment + layout.trailing;
    return zip;
}

ZipEntrySpec zipFile(std::string name, std::string content)
{
    ZipEntrySpec entry;
    entry.name = std::move(name);
    entry.content = std::move(content);
    return entry;
}

ZipEntrySpec zipFolder(std::string name)
{
    ZipEntrySpec entry;
    entry.name = std::move(name) + "/";
    entry.method = 0;
    entry.mode = 040755;
    return entry;
}

ZipEntrySpec zipLink(std::string name, std::string target)
{
    ZipEntrySpec entry = zipFile(std::move(name), std::move(target));
    // The link target is the entry's content, stored uncompressed; the mode's type bits mark it as
    // a symbolic link.
    entry.method = 0;
    entry.mode = 0120777;
    return entry;
}

} // namespace quarnvel::test
