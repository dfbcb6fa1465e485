/*
 * Decodes a package list that arrives in pieces, plain or compressed with gzip, xz or lz4, and
 * passes it on line by line. feed sends the bytes through the Inflater, whose output goes to text,
 * which cuts it into lines and keeps an unfinished one in m_pending for the next piece. finish
 * must follow the last feed, because it checks that the compressed stream was whole and passes on
 * a last line without a newline. The first failure stays in m_failed and makes later calls fail
 * too. Lines passed on before a failure are not taken back, so the caller must discard what it
 * made of them.
 */
#include "apps/updates/check/AppsPackageListDecoder.h"

#include <array>
#include <lz4frame.h>
#include <lzma.h>
#include <zlib.h>

namespace quarnvel {

namespace {

constexpr std::string_view listSuffix = "_Packages";
constexpr std::size_t outputBytes = 64 * 1024;

} // namespace

// The state of whichever library the format needs; plain lists need none.
struct AppsPackageListDecoder::Inflater {
    Format format;
    z_stream zlib {};
    lzma_stream xz = LZMA_STREAM_INIT;
    LZ4F_dctx *lz4 = nullptr;
    bool ready = false;
    bool ended = false; // the compressed stream said it is whole

    explicit Inflater(Format chosen)
        : format(chosen)
    {
        switch (format) {
        case Format::gzip:
            // 15 is zlib's largest window, and adding 16 makes it expect the gzip wrapper instead
            // of its own.
            ready = inflateInit2(&zlib, 15 + 16) == Z_OK; // a gzip header only
            break;
        case Format::xz:
            // UINT64_MAX sets no memory limit. LZMA_CONCATENATED accepts several xz streams in a
            // row, and the decoder then reports the end only after LZMA_FINISH, which is why end
            // has to run it once more.
            ready = lzma_stream_decoder(&xz, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
            break;
        case Format::lz4:
            ready = !LZ4F_isError(LZ4F_createDecompressionContext(&lz4, LZ4F_VERSION));
            break;
        case Format::plain:
            ready = true;
            break;
        }
    }

    ~Inflater()
    {
        // inflateEnd needs a state that inflateInit2 has set up, whereas lzma_end also accepts one
        // that was just initialised with LZMA_STREAM_INIT.
        if (format == Format::gzip && ready)
            inflateEnd(&zlib);
        if (format == Format::xz)
            lzma_end(&xz);
        if (lz4)
            LZ4F_freeDecompressionContext(lz4);
    }

    // A copy would release the same library state a second time.
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Decodes all of input, each decoded piece to out; false on damaged data.
    template <typename Out> bool decode(std::string_view input, Out out)
    {
        std::array<unsigned char, outputBytes> buffer {};
        switch (format) {
        case Format::plain:
            return out(input);
        case Format::gzip:
            // zlib declares its input pointer without const but does not write through it.
            zlib.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
            zlib.avail_in = static_cast<uInt>(input.size());
            // Once ended is set the loop no longer runs, so a second gzip member or bytes from a
            // later call stay unread and fail the test below.
            while (zlib.avail_in > 0 && !ended) {
                zlib.next_out = buffer.data();
                zlib.avail_out = buffer.size();
                const int result = inflate(&zlib, Z_NO_FLUSH);
                if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                    return false;
                if (!out({reinterpret_cast<const char *>(buffer.data()), buffer.size() - zlib.avail_out}))
                    return false;
                ended = result == Z_STREAM_END;
                // Neither input nor room helped, so another round would repeat forever.
                if (result == Z_BUF_ERROR && zlib.avail_out == buffer.size())
                    return false;
            }
            return zlib.avail_in == 0; // nothing may follow the stream's end
        case Format::xz:
            xz.next_in = reinterpret_cast<const uint8_t *>(input.data());
            xz.avail_in = input.size();
            return xzRun(LZMA_RUN, buffer, out);
        case Format::lz4: {
            const char *next = input.data();
            std::size_t left = input.size();
            while (left > 0) {
                // Both sizes go in as what is available and come back as what was written and
                // read.
                std::size_t produced = buffer.size();
                std::size_t consumed = left;
                const std::size_t hint = LZ4F_decompress(lz4, buffer.data(), &produced, next, &consumed, nullptr);
                if (LZ4F_isError(hint))
                    return false;
                if (!out({reinterpret_cast<const char *>(buffer.data()), produced}))
                    return false;
                next += consumed;
                left -= consumed;
                // A hint of 0 means the frame is complete. If another frame follows, ended turns
                // false again until that one is complete too.
                ended = hint == 0;
                // A round without progress would otherwise repeat forever.
                if (consumed == 0 && produced == 0)
                    return false;
            }
            return true;
        }
        }
        return false;
    }

    // Shared by decode, which passes LZMA_RUN, and end, which passes LZMA_FINISH.
    template <typename Out> bool xzRun(lzma_action action, std::array<unsigned char, outputBytes> &buffer, Out out)
    {
        for (;;) {
            xz.next_out = buffer.data();
            xz.avail_out = buffer.size();
            const lzma_ret result = lzma_code(&xz, action);
            if (result != LZMA_OK && result != LZMA_STREAM_END)
                return false;
            if (!out({reinterpret_cast<const char *>(buffer.data()), buffer.size() - xz.avail_out}))
                return false;
            if (result == LZMA_STREAM_END) {
                ended = true;
                return xz.avail_in == 0;
            }
            // A full buffer may mean that more output is waiting, so the loop stops only when the
            // input is used up and room was left over.
            if (xz.avail_in == 0 && xz.avail_out != 0)
                return true;
        }
    }

    // Plain text has no end mark and passes; the other formats must have reached theirs, so an
    // empty file named as compressed fails.
    template <typename Out> bool end(Out out)
    {
        if (format == Format::xz && !ended) {
            std::array<unsigned char, outputBytes> buffer {};
            xz.avail_in = 0;
            // xzRun also returns true when it runs out of input before the end, so ended must be
            // tested as well to notice a stream cut short.
            return xzRun(LZMA_FINISH, buffer, out) && ended;
        }
        return format == Format::plain || ended;
    }
};

// unreadable may be null. It is set but not cleared here, so one flag can collect the answer for a
// whole folder, as listFiles does.
std::optional<AppsPackageListDecoder::Format> AppsPackageListDecoder::formatOf(std::string_view name, bool *unreadable)
{
    const auto at = name.rfind(listSuffix);
    if (at == std::string_view::npos || name.starts_with('.'))
        return std::nullopt;
    const std::string_view rest = name.substr(at + listSuffix.size());
    if (rest.empty())
        return Format::plain;
    if (rest == ".gz")
        return Format::gzip;
    if (rest == ".xz")
        return Format::xz;
    if (rest == ".lz4")
        return Format::lz4;
    // A list in another compression (.zst, .bz2) cannot be read; a partial download (.diff_Index,
    // a "…_Packages.gz.FAILED") is no list at all.
    if (unreadable && (rest == ".zst" || rest == ".bz2" || rest == ".lzma"))
        *unreadable = true;
    return std::nullopt;
}

AppsPackageListDecoder::AppsPackageListDecoder(Format format, std::function<void(std::string_view line)> line)
    : m_format(format)
    , m_line(std::move(line))
    , m_inflater(std::make_unique<Inflater>(format))
{
    // A constructor cannot return the failure, so the first feed or finish reports it.
    m_failed = !m_inflater->ready;
}

// Defined here because destroying the Inflater needs its complete type.
AppsPackageListDecoder::~AppsPackageListDecoder() = default;

// The pieces "Pack" and "age: a\nVer" pass on "Package: a" and leave "Ver" pending. The view given
// to m_line points into a buffer that is reused, so the receiver must copy what it wants to keep.
bool AppsPackageListDecoder::text(std::string_view decoded)
{
    while (!decoded.empty()) {
        const auto newline = decoded.find('\n');
        if (newline == std::string_view::npos) {
            m_pending.append(decoded);
            // Bounds the memory used for text in which no newline ever comes; the limit counts the
            // joined line without its newline.
            return m_pending.size() <= maximumLineBytes;
        }
        if (m_pending.size() + newline > maximumLineBytes)
            return false;
        if (m_pending.empty()) {
            m_line(decoded.substr(0, newline));
        } else {
            m_pending.append(decoded.substr(0, newline));
            m_line(m_pending);
            m_pending.clear();
        }
        decoded.remove_prefix(newline + 1);
    }
    return true;
}

bool AppsPackageListDecoder::feed(std::string_view bytes)
{
    if (m_failed)
        return false;
    // decode also returns false when text refuses a line that is too long, so that counts as
    // damage too.
    m_failed = !m_inflater->decode(bytes, [this](std::string_view decoded) { return text(decoded); });
    return !m_failed;
}

bool AppsPackageListDecoder::finish()
{
    if (m_failed)
        return false;
    // This can still produce text, so it must run before the pending line is passed on as the last
    // one.
    m_failed = !m_inflater->end([this](std::string_view decoded) { return text(decoded); });
    if (m_failed)
        return false;
    // Text that ended in a newline leaves nothing pending, so no extra empty line is passed on.
    if (!m_pending.empty())
        m_line(m_pending);
    m_pending.clear();
    return true;
}

} // namespace quarnvel
