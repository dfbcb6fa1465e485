/*
 * Packs file records into byte blocks and reads them back in the same order. append writes each
 * record against the one before it, using the shared m_last and m_previous, and Iterator::decode
 * rebuilds the same state from the bytes, so records can only be read from the start. The order
 * and base of the fields in append and decode must stay in step, or later bytes are misread.
 * finishAppending belongs after the last append; sorting unpacks the records and packs them anew.
 */
#include "clean/engine/CleanTreeFingerprint.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace quarnvel {

namespace {

// Small blocks first, so a small item costs little; none copied as the manifest grows. The
// large ones are mapped on their own, so what is not written yet costs no memory.
constexpr std::size_t firstFingerprintBlock = 256;
constexpr std::size_t largestFingerprintBlock = 1024 * 1024;
constexpr std::size_t mappedFingerprintBlock = 128 * 1024;

// Seven bits go in each byte, lowest first, and the high bit says that more follow: 300 becomes
// 0xAC 0x02, and a value below 128 takes one byte.
void putVarint(std::string &out, std::uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<char>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

// Moves in past the number. It has no end to check against, so in must stand where putVarint began
// to write.
std::uint64_t takeVarint(const char *&in)
{
    std::uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*in++);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80)
            return value;
    }
}

// A difference of two numbers, wrapping, written so that small ones either way are short.
void putDifference(std::string &out, std::uint64_t value, std::uint64_t base)
{
    // Zigzag form: the sign moves to the lowest bit, so 0, -1, 1, -2 become 0, 1, 2, 3. Without it
    // a step of -1 would take ten bytes.
    const std::uint64_t difference = value - base;
    putVarint(out, (difference << 1) ^ (0 - (difference >> 63)));
}

std::uint64_t takeDifference(const char *&in, std::uint64_t base)
{
    const std::uint64_t zigzag = takeVarint(in);
    // An odd number was negative: 1 turns into all ones, and adding that to base wraps round to
    // base - 1.
    return base + ((zigzag >> 1) ^ (0 - (zigzag & 1)));
}

// Caches name their entries by digests: a name that ends in hex digits of one case keeps
// them two to a byte.
constexpr std::string_view upperHexDigits = "0123456789ABCDEF";
constexpr std::string_view lowerHexDigits = "0123456789abcdef";
constexpr std::size_t shortestPackedDigits = 4;
enum NameForm : std::uint64_t { bytesOnly, upperHexTail, lowerHexTail };

// Finds the longest tail of hex digits in one letter case and packs it. "ab12CD" stops at the b,
// as upper case was already seen, and becomes the header 2 << 2 | 1 = 9, then ab, the count 4 and
// the bytes 0x12 0xCD.
void putName(std::string &out, const std::string &name)
{
    std::size_t start = name.size();
    std::optional<NameForm> form;
    for (; start > 0; --start) {
        const char c = name[start - 1];
        const auto letter = c >= 'A' && c <= 'F' ? upperHexTail : c >= 'a' && c <= 'f' ? lowerHexTail : bytesOnly;
        if ((letter == bytesOnly && (c < '0' || c > '9')) || (letter != bytesOnly && form && *form != letter))
            break;
        if (letter != bytesOnly)
            form = letter;
    }
    const std::size_t digits = name.size() - start;
    // Three digits would need a count byte and two packed bytes, so nothing is gained below four.
    if (digits < shortestPackedDigits) {
        putVarint(out, name.size() << 2 | bytesOnly);
        out += name;
        return;
    }
    const std::string_view alphabet = form == lowerHexTail ? lowerHexDigits : upperHexDigits;
    // A tail of decimal digits alone has no letter case; it is written as upper case, and either
    // alphabet would read it back the same.
    putVarint(out, start << 2 | form.value_or(upperHexTail));
    out.append(name, 0, start);
    putVarint(out, digits);
    for (std::size_t i = start; i < name.size(); i += 2) {
        const auto high = alphabet.find(name[i]);
        // An odd count leaves the last low half 0; the stored count keeps takeName from reading it
        // as a digit.
        const auto low = i + 1 < name.size() ? alphabet.find(name[i + 1]) : 0;
        out.push_back(static_cast<char>(high << 4 | low));
    }
}

std::string takeName(const char *&in)
{
    const std::uint64_t header = takeVarint(in);
    const std::size_t start = header >> 2;
    std::string name(in, start);
    in += start;
    if ((header & 3) == bytesOnly)
        return name;
    const std::string_view alphabet = (header & 3) == lowerHexTail ? lowerHexDigits : upperHexDigits;
    const std::size_t digits = takeVarint(in);
    name.reserve(start + digits);
    for (std::size_t i = 0; i < digits; ++i) {
        const auto pair = static_cast<unsigned char>(in[i / 2]);
        name.push_back(alphabet[i % 2 == 0 ? pair >> 4 : pair & 0xF]);
    }
    in += (digits + 1) / 2;
    return name;
}

// A name the next record's folder may be: one component.
bool isComponent(const std::string &name)
{
    return !name.empty() && name.find('/') == std::string::npos;
}

// Conversion to unsigned wraps, so differences of negative times cannot overflow, and the cast
// back in decode restores the sign.
std::uint64_t unsignedOf(std::int64_t value)
{
    return static_cast<std::uint64_t>(value);
}

} // namespace

CleanTreeFingerprint::CleanTreeFingerprint(std::initializer_list<FileRecord> records)
{
    for (const FileRecord &record : records)
        append(record);
    finishAppending();
}

CleanTreeFingerprint::CleanTreeFingerprint(const std::vector<FileRecord> &records)
{
    for (const FileRecord &record : records)
        append(record);
    finishAppending();
}

// The last kind is tried first, so a run of records alike costs one comparison each; otherwise the
// table is searched from its start. A kind not found gets the next free index, which is what the
// distance to the end gives.
std::size_t CleanTreeFingerprint::kindIndex(const Kind &kind)
{
    if (m_lastKind < m_kinds.size() && m_kinds[m_lastKind] == kind)
        return m_lastKind;
    const auto found = std::ranges::find(m_kinds, kind);
    m_lastKind = static_cast<std::size_t>(found - m_kinds.begin());
    if (found == m_kinds.end())
        m_kinds.push_back(kind);
    return m_lastKind;
}

// The folders the path shares with the last record's folder, and with the last record itself
// when that is a folder the path lies in; then the folders that follow, and the name. Shared
// folders are found by identity, as one walk's records share them.
void CleanTreeFingerprint::encodePath(const RelativePath &path, std::string &out)
{
    // After a/b, the path a/b/c/d.txt has reach 2: c is deeper and goes to added, b is the last
    // record itself, so 2 folders are kept, 1 is added and the name d.txt follows.
    const RelativePathNode *last = m_last ? m_last->folder().get() : nullptr;
    static const std::string none;
    const std::string &lastName = m_last ? m_last->name() : none;
    const std::size_t lastDepth = last ? last->depth() : 0;
    const std::size_t reach = lastDepth + (isComponent(lastName) ? 1 : 0);
    std::vector<const RelativePathNode *> added; // deepest first
    const RelativePathNode *folder = path.folder().get();
    while (folder && folder->depth() > reach) {
        added.push_back(folder);
        folder = folder->parent();
    }
    std::size_t kept = 0;
    if (folder && folder->depth() == lastDepth + 1) {
        if (folder->parent() == last && folder->name() == lastName) {
            kept = lastDepth + 1;
            folder = nullptr;
        } else {
            added.push_back(folder);
            folder = folder->parent();
        }
    }
    if (folder) {
        while (last && last->depth() > folder->depth())
            last = last->parent();
        // Both sides now stand at the same depth and climb together until they meet in one node or
        // run out. A folder of the same name in a different node is written again, which costs
        // bytes but reads back as the same path.
        for (; folder != last; folder = folder->parent(), last = last->parent())
            added.push_back(folder);
        kept = folder ? folder->depth() : 0;
    }
    putVarint(out, kept);
    putVarint(out, added.size());
    for (auto node = added.rbegin(); node != added.rend(); ++node)
        putName(out, (*node)->name());
    putName(out, path.name());
}

void CleanTreeFingerprint::append(const FileRecord &record)
{
    // With m_last gone after finishAppending the order is unknown, so m_sorted falls to false and
    // sortByRelativePath looks for itself.
    m_sorted = m_sorted && (m_count == 0 || (m_last && !(record.path < *m_last)));
    std::string &out = m_scratch;
    out.clear();
    encodePath(record.path, out);
    m_last = record.path;
    putVarint(out, kindIndex({record.device, record.mode, record.ownerUID, record.groupID, record.mountID}));
    putDifference(out, record.inode, m_previous.inode);
    putVarint(out, record.linkCount);
    putDifference(out, unsignedOf(record.logicalBytes), 0);
    putDifference(out, unsignedOf(record.allocatedBytes), 0);
    putDifference(out, unsignedOf(record.modificationSeconds), unsignedOf(m_previous.modificationSeconds));
    putDifference(out, unsignedOf(record.modificationNanoseconds), unsignedOf(m_previous.modificationNanoseconds));
    // Change time is written against this record's own modification time, so a pair of equal
    // numbers costs one byte.
    putDifference(out, unsignedOf(record.changeSeconds), unsignedOf(record.modificationSeconds));
    putDifference(out, unsignedOf(record.changeNanoseconds), unsignedOf(record.modificationNanoseconds));
    m_previous = {record.inode, record.modificationSeconds, record.modificationNanoseconds};
    store(out);
    ++m_count;
}

void CleanTreeFingerprint::store(const std::string &bytes)
{
    // A record is not split: when the last block lacks room a new one is opened, twice as large up
    // to the limit, or as large as the record if that is more. The reserved room means the +=
    // below does not reallocate.
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < bytes.size()) {
        const std::size_t grown = m_blocks.empty() ? firstFingerprintBlock
                                                   : std::min(m_blocks.back().capacity() * 2, largestFingerprintBlock);
        m_blocks.emplace_back().reserve(std::max(grown, bytes.size()));
    }
    m_blocks.back() += bytes;
}

void CleanTreeFingerprint::finishAppending()
{
    // Lets go of the folders held through the path. m_previous stays, since the reader carries its
    // numbers on too.
    m_last.reset();
    m_scratch = {};
    if (!m_blocks.empty() && m_blocks.back().capacity() < mappedFingerprintBlock)
        m_blocks.back().shrink_to_fit();
}

void CleanTreeFingerprint::sortByRelativePath()
{
    std::optional<RelativePath> before;
    m_sorted = m_sorted || std::ranges::all_of(*this, [&](const FileRecord &record) {
        const bool inOrder = !before || !(record.path < *before);
        before = record.path;
        return inOrder;
    });
    if (m_sorted)
        return;
    std::vector<FileRecord> all = records();
    FileRecord::sortByRelativePath(all);
    *this = CleanTreeFingerprint(all);
}

std::optional<FileRecord> CleanTreeFingerprint::root() const
{
    const auto found = std::ranges::find_if(*this, [](const FileRecord &record) { return record.path.empty(); });
    if (found == end())
        return std::nullopt;
    return *found;
}

std::vector<FileRecord> CleanTreeFingerprint::records() const
{
    std::vector<FileRecord> all;
    all.reserve(m_count);
    for (const FileRecord &record : *this)
        all.push_back(record);
    return all;
}

bool CleanTreeFingerprint::operator==(const CleanTreeFingerprint &other) const
{
    if (m_count != other.m_count)
        return false;
    // Equal bytes and kinds decode to equal records, but unequal bytes prove nothing: a
    // finishAppending midway changes how the same records are packed.
    if (m_blocks == other.m_blocks && m_kinds == other.m_kinds)
        return true;
    RelativePathMatch paths;
    return std::ranges::equal(
        matchable(), other.matchable(), [&](const FileRecord &a, const FileRecord &b) { return a.matches(b, paths); });
}

CleanTreeFingerprint::Iterator::Iterator(const CleanTreeFingerprint &fingerprint, bool keepsFolders)
    : m_fingerprint(&fingerprint)
    , m_left(fingerprint.m_count)
    , m_keepsFolders(keepsFolders)
{
    if (m_left > 0)
        decode();
}

CleanTreeFingerprint::Iterator &CleanTreeFingerprint::Iterator::operator++()
{
    if (--m_left > 0)
        decode();
    return *this;
}

// With m_keepsFolders set, m_made holds each node for as long as the iterator lives, so no later
// node can take its address.
void CleanTreeFingerprint::Iterator::descend(std::string name)
{
    m_chain.push_back(std::make_shared<RelativePathNode>(m_chain.empty() ? nullptr : m_chain.back(), std::move(name)));
    if (m_keepsFolders)
        m_made.push_back(m_chain.back());
}

void CleanTreeFingerprint::Iterator::decode()
{
    if (m_offset == m_fingerprint->m_blocks[m_block].size()) {
        ++m_block;
        m_offset = 0;
    }
    const std::string &block = m_fingerprint->m_blocks[m_block];
    const char *in = block.data() + m_offset;

    const std::size_t kept = takeVarint(in);
    if (kept > m_chain.size()) // the last record is the folder this one lies in
        descend(m_record.path.name());
    // From here the chain can only shrink: folders below the shared ones are dropped before new
    // ones are added.
    m_chain.resize(kept);
    for (std::size_t added = takeVarint(in); added > 0; --added)
        descend(takeName(in));
    std::string name = takeName(in);
    m_record.path = m_chain.empty() ? RelativePath(std::move(name)) : RelativePath(m_chain.back(), std::move(name));

    const Kind &kind = m_fingerprint->m_kinds[takeVarint(in)];
    m_record.device = kind.device;
    m_record.mode = kind.mode;
    m_record.ownerUID = kind.ownerUID;
    m_record.groupID = kind.groupID;
    m_record.mountID = kind.mountID;
    const Previous &previous = m_previous;
    m_record.inode = takeDifference(in, previous.inode);
    m_record.linkCount = takeVarint(in);
    m_record.logicalBytes = static_cast<std::int64_t>(takeDifference(in, 0));
    m_record.allocatedBytes = static_cast<std::int64_t>(takeDifference(in, 0));
    m_record.modificationSeconds
        = static_cast<std::int64_t>(takeDifference(in, unsignedOf(previous.modificationSeconds)));
    m_record.modificationNanoseconds
        = static_cast<std::int64_t>(takeDifference(in, unsignedOf(previous.modificationNanoseconds)));
    m_record.changeSeconds = static_cast<std::int64_t>(takeDifference(in, unsignedOf(m_record.modificationSeconds)));
    m_record.changeNanoseconds
        = static_cast<std::int64_t>(takeDifference(in, unsignedOf(m_record.modificationNanoseconds)));
    // Set last, as previous refers to it and the numbers above are still read against the old
    // values.
    m_previous = {m_record.inode, m_record.modificationSeconds, m_record.modificationNanoseconds};
    m_offset = static_cast<std::size_t>(in - block.data());
}

} // namespace quarnvel
