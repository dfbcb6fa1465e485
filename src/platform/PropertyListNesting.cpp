/*
 * Measures how deeply the containers of raw property-list bytes nest, without building a tree. For
 * binary input the trailer locates the offset table, and a walk from the top object follows
 * references, checking each offset and count before anything is read through it. For XML input one
 * pass tracks the current depth and the kind of markup it is inside. Both return false at the
 * first breach of a rule, and parsePropertyList picks one by the bplist00 prefix before it hands
 * the bytes to libplist.
 */
#include "platform/PropertyListNesting.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarnvel {

namespace {

constexpr std::size_t binaryHeaderSize = 8; // "bplist00"
constexpr std::size_t binaryTrailerSize = 32;

// Reads width bytes, highest first, so 01 02 gives 258. Callers keep width at 8 or less; a wider
// number would lose its top bytes in the shift.
std::optional<std::uint64_t> bigEndian(std::string_view bytes, std::uint64_t offset, std::size_t width)
{
    // The offset is tested first so that the subtraction cannot wrap; adding offset and width
    // instead could overflow for a huge offset.
    if (offset > bytes.size() || width > bytes.size() - offset)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

bool isContainerMarker(unsigned char marker)
{
    const unsigned kind = marker >> 4;
    return kind >= 0xA && kind <= 0xD; // array, ordered set, set, dictionary
}

// An object's count: the low nibble, or an integer object after it when that is 0xF.
// Returns the count and where the object's contents begin.
std::optional<std::pair<std::uint64_t, std::uint64_t>> countedObject(std::string_view bytes, std::uint64_t offset)
{
    const auto marker = bigEndian(bytes, offset, 1);
    if (!marker)
        return std::nullopt;
    const std::uint64_t count = *marker & 0x0F;
    if (count != 0x0F)
        return std::pair {count, offset + 1};
    const auto lengthMarker = bigEndian(bytes, offset + 1, 1);
    // Only an integer marker of 1, 2, 4 or 8 bytes is taken. For 5F 10 20 the low nibble F sends
    // us to 10, a one-byte integer, so the count is 32 and the contents begin three bytes after
    // the object's start.
    if (!lengthMarker || (*lengthMarker >> 4) != 0x1 || (*lengthMarker & 0x0F) > 3)
        return std::nullopt;
    const std::size_t width = std::size_t {1} << (*lengthMarker & 0x0F);
    const auto length = bigEndian(bytes, offset + 2, width);
    if (!length)
        return std::nullopt;
    return std::pair {*length, offset + 2 + width};
}

// libplist aborts on reading a string or key that holds U+0000.
bool stringHoldsNul(std::string_view bytes, std::uint64_t offset, std::uint64_t end)
{
    // The caller must have checked that offset lies inside bytes, as this read is unchecked.
    const unsigned kind = static_cast<unsigned char>(bytes[offset]) >> 4;
    if (kind != 0x5 && kind != 0x6 && kind != 0x7) // ASCII, UTF-16, UTF-8
        return false;
    const auto counted = countedObject(bytes, offset);
    if (!counted)
        return false; // libplist refuses it as malformed
    const auto [count, begin] = *counted;
    const std::uint64_t unit = kind == 0x6 ? 2 : 1;
    // Dividing the room left, rather than multiplying count by unit, keeps a huge count from
    // overflowing past this test.
    if (begin > end || count > (end - begin) / unit)
        return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string_view character = bytes.substr(begin + i * unit, unit);
        // A UTF-16 unit is U+0000 only when both bytes are zero: 00 41 is the letter A and must
        // pass.
        if (character.find_first_not_of('\0') == std::string_view::npos)
            return true;
    }
    return false;
}

bool isNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.';
}

// At the very end of text the prefix simply fails to match, but at must not exceed text.size(),
// where substr throws.
bool startsWith(std::string_view text, std::size_t at, std::string_view prefix)
{
    return text.substr(at, prefix.size()) == prefix;
}

// Only a is folded, so b must be given in lower case.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    }
    return true;
}

// "<array" or "<dict" (any case, spaces allowed after "<") that is not "<array/>".
bool opensContainer(std::string_view text, std::size_t at)
{
    std::size_t i = at + 1;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    for (std::string_view name : {std::string_view("array"), std::string_view("dict")}) {
        if (!equalsIgnoringCase(text.substr(i, name.size()), name))
            continue;
        std::size_t end = i + name.size();
        if (end < text.size() && isNameCharacter(text[end]))
            return false;
        while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        // An element with attributes counts as opened even if it closes itself: <array a="1"/>
        // stops at the a, not at "/>", and leaves the depth one too high.
        return !startsWith(text, end, "/>");
    }
    return false;
}

// Exactly "</array" or "</dict" ending the name.
bool closesContainer(std::string_view text, std::size_t at)
{
    for (std::string_view tag : {std::string_view("</array"), std::string_view("</dict")}) {
        if (startsWith(text, at, tag)) {
            const std::size_t end = at + tag.size();
            return end >= text.size() || !isNameCharacter(text[end]);
        }
    }
    return false;
}

} // namespace

bool binaryNestingWithin(std::string_view bytes, int limit)
{
    if (bytes.size() < binaryHeaderSize + binaryTrailerSize)
        return false;
    const std::size_t trailer = bytes.size() - binaryTrailerSize;
    const std::size_t offsetSize = static_cast<unsigned char>(bytes[trailer + 6]);
    const std::size_t referenceSize = static_cast<unsigned char>(bytes[trailer + 7]);
    // These reads always have a value: the size check above leaves all 32 trailer bytes in place.
    const std::uint64_t objectCount = *bigEndian(bytes, trailer + 8, 8);
    const std::uint64_t topObject = *bigEndian(bytes, trailer + 16, 8);
    const std::uint64_t table = *bigEndian(bytes, trailer + 24, 8);
    // The width is tested before it divides. The last test makes every entry of the table end at
    // or before the trailer, so any index below objectCount can be looked up.
    if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8 || objectCount == 0
        || topObject >= objectCount || table < binaryHeaderSize || table > trailer
        || objectCount > (trailer - table) / offsetSize)
        return false;

    struct Pending {
        std::uint64_t object;
        int enclosing; // containers above this object
    };
    // Each expanded object stands for one reference in the file unless containers
    // are shared, so an honest file never expands past its own size.
    const std::size_t budget = bytes.size();
    // The top object counts as the first. Twenty arrays, each naming the next one twice, take a
    // few hundred bytes but would expand to over a million objects; the budget ends that early.
    std::size_t expanded = 1;
    std::vector<Pending> pending {{topObject, 0}};
    while (!pending.empty()) {
        const Pending current = pending.back();
        pending.pop_back();
        const auto offset = bigEndian(bytes, table + current.object * offsetSize, offsetSize);
        if (!offset || *offset < binaryHeaderSize || *offset >= table)
            return false;
        const unsigned char marker = static_cast<unsigned char>(bytes[*offset]);
        // This comes before the container test, which skips all leaves. Dictionary keys are queued
        // like values, so they are checked here too.
        if (stringHoldsNul(bytes, *offset, table))
            return false;
        if (!isContainerMarker(marker))
            continue;
        // With a limit of 128 the innermost allowed container has 127 above it. An array that
        // contains itself gets one deeper at each turn and so ends here as well.
        if (current.enclosing + 1 > limit)
            return false;

        const auto counted = countedObject(bytes, *offset);
        if (!counted)
            return false;
        const auto [count, cursor] = *counted;
        const std::uint64_t perEntry = (marker >> 4) == 0xD ? 2 : 1; // keys, then values
        // Bounds the whole reference list before the loop, so the reads in it cannot fail and
        // count * perEntry cannot overflow. With 24 bytes left and two-byte references a
        // dictionary may have at most 6 pairs.
        if (cursor > table || count > (table - cursor) / referenceSize / perEntry)
            return false;
        for (std::uint64_t i = 0; i < count * perEntry; ++i) {
            const std::uint64_t child = *bigEndian(bytes, cursor + i * referenceSize, referenceSize);
            // Counting before the push keeps the pending list within the budget too.
            if (child >= objectCount || ++expanded > budget)
                return false;
            pending.push_back({child, current.enclosing + 1});
        }
    }
    return true;
}

bool xmlNestingWithin(std::string_view bytes, int limit)
{
    // Regions where a closing tag is not markup. Skipping too much only loses
    // closing tags, which makes the estimate deeper, never shallower.
    enum class Region { text, tag, quoted, comment, characterData, instruction, declaration, declarationSubset };
    Region region = Region::text;
    char quote = 0;
    int depth = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // Runs in every region, even inside comments and quotes, and before the switch changes the
        // region.
        if (c == '<' && opensContainer(bytes, i) && ++depth > limit)
            return false;
        switch (region) {
        case Region::text:
            if (c != '<')
                break;
            // The longer openings must be tried before "<!", which is a prefix of both.
            if (startsWith(bytes, i, "<!--"))
                region = Region::comment;
            else if (startsWith(bytes, i, "<![CDATA["))
                region = Region::characterData;
            else if (startsWith(bytes, i, "<?"))
                region = Region::instruction;
            else if (startsWith(bytes, i, "<!"))
                region = Region::declaration;
            else {
                // Stray closing tags must not take the depth below zero, or they would make room
                // for extra levels later.
                if (closesContainer(bytes, i) && depth > 0)
                    --depth;
                region = Region::tag;
            }
            break;
        case Region::tag:
            // A '>' inside a quoted attribute must not end the tag.
            if (c == '"' || c == '\'') {
                quote = c;
                region = Region::quoted;
            } else if (c == '>') {
                region = Region::text;
            }
            break;
        case Region::quoted:
            if (c == quote)
                region = Region::tag;
            break;
        case Region::comment:
            if (startsWith(bytes, i, "-->")) {
                region = Region::text;
                // Stops on the final '>' of the terminator; the loop's own increment then steps
                // past it.
                i += 2;
            }
            break;
        case Region::characterData:
            if (startsWith(bytes, i, "]]>")) {
                region = Region::text;
                i += 2;
            }
            break;
        case Region::instruction:
            if (startsWith(bytes, i, "?>")) {
                region = Region::text;
                i += 1;
            }
            break;
        case Region::declaration:
            if (c == '[')
                region = Region::declarationSubset;
            else if (c == '>')
                region = Region::text;
            break;
        case Region::declarationSubset:
            // A lone '>' ends only a declaration inside the subset, so the subset lasts until
            // "]>".
            if (startsWith(bytes, i, "]>")) {
                region = Region::text;
                i += 1;
            }
            break;
        }
    }
    // Containers still open at the end are no reason to refuse: only the greatest depth matters
    // here, and malformed markup is left to the parser.
    return true;
}

} // namespace quarnvel
