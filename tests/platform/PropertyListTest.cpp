/*
 * Checks that serializePropertyList and parsePropertyList carry values through XML and binary
 * without changing their kind, and that the parser refuses malformed input. Round trips cover
 * ordinary values, extreme numbers and dates, and both formats. For input that the serializer
 * would not produce, small helpers build XML text around a body or assemble binary files byte by
 * byte. The refusals include files that are short but expand enormously and files nested far too
 * deep, and the nesting limit is tested on both sides.
 */
#include "platform/PropertyList.h"

#include "support/PlistPrinting.h"

#include <gtest/gtest.h>

#include <limits>
#include <plist/plist.h>

namespace quarnvel {
namespace {

const PropertyListFormat bothFormats[] = {PropertyListFormat::xml, PropertyListFormat::binary};

std::string xmlDocument(const std::string &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// Depth counts the arrays themselves, so 1 gives an empty array and 3 gives [[[]]]. The limit
// tests rely on this count.
PlistValue nestedArrays(int depth)
{
    PlistValue value = PlistValue::Array {};
    for (int i = 1; i < depth; ++i)
        value = PlistValue::Array {value};
    return value;
}

std::string repeated(const std::string &text, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

// Writes the highest byte first: 300 at width 4 becomes 00 00 01 2C. The width may not exceed 8,
// as a shift of 64 bits or more is undefined.
std::string bigEndian(std::uint64_t value, int width)
{
    std::string bytes;
    for (int i = width - 1; i >= 0; --i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

// A binary property list written by hand from encoded objects, with 4-byte references.
std::string binaryPropertyList(const std::vector<std::string> &objects, std::uint64_t top = 0)
{
    // The header takes 8 bytes, so the first object starts at offset 8. Offsets are noted while
    // the objects are appended, because the table after them must list where each one begins.
    std::string bytes = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string &object : objects) {
        offsets.push_back(bytes.size());
        bytes += object;
    }
    const std::uint64_t table = bytes.size();
    for (std::uint64_t offset : offsets)
        bytes += bigEndian(offset, 4);
    // The trailer is 32 bytes: six zeros, the width of an offset, the width of a reference, then
    // object count, top object and table position at 8 bytes each. Both widths are 4, matching the
    // calls to bigEndian here and in arrayObject.
    bytes += std::string(6, '\0') + '\x04' + '\x04';
    bytes += bigEndian(objects.size(), 8) + bigEndian(top, 8) + bigEndian(table, 8);
    return bytes;
}

std::string arrayObject(const std::vector<std::uint64_t> &references)
{
    // The low four bits of the marker hold the count, so {5} becomes A1 00 00 00 05. This works
    // for up to 14 references, since a low half of 15 announces a separate length.
    std::string object(1, static_cast<char>(0xA0 | references.size()));
    for (std::uint64_t reference : references)
        object += bigEndian(reference, 4);
    return object;
}

TEST(PropertyList, EveryKindRoundTripsInBothFormats)
{
    // The numbers include both ends of the signed range, and the data starts with a NUL byte,
    // which is why its length of 9 is given. The strings hold characters that XML must escape and
    // one outside ASCII.
    const PlistValue value = PlistValue::Dictionary {
        {"yes", true},
        {"no", false},
        {"integers",
            PlistValue::Array {
                0, -5, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}},
        {"reals", PlistValue::Array {0.1, -2.5, 1e-7, 1.0}},
        {"string", "na\xc3\xafve <a> & \"b\""},
        {"empty string", ""},
        {"date", PlistDate {600000000}},
        {"before 2001", PlistDate {-3600}},
        {"distant future", PlistDate {63113904000}},
        {"distant past", PlistDate {-63114076800}},
        {"data", PlistData {std::string("\0\xff\x01 bytes", 9)}},
        {"empty array", PlistValue::Array {}},
        {"empty dictionary", PlistValue::Dictionary {}},
        {"nested", PlistValue::Dictionary {{"list", PlistValue::Array {"a", PlistValue::Dictionary {{"k", 1}}}}}},
    };
    for (PropertyListFormat format : bothFormats) {
        const std::string bytes = serializePropertyList(value, format);
        EXPECT_EQ(parsePropertyList(bytes), value) << bytes;
    }

    // Roots other than a dictionary, and the dates only the binary form keeps below a second.
    const PlistValue arrayRoot = PlistValue::Array {"x", 2};
    for (PropertyListFormat format : bothFormats)
        EXPECT_EQ(parsePropertyList(serializePropertyList(arrayRoot, format)), arrayRoot);
    // XML dates are written in whole seconds, so these fractions are tried in binary only. -0.25
    // lies just before the reference date, where rounding toward zero would show.
    const PlistValue fractional
        = PlistValue::Array {PlistDate {1.5}, PlistDate {-3600.25}, PlistDate {-0.25}, PlistDate {63113904000.5}};
    EXPECT_EQ(parsePropertyList(serializePropertyList(fractional, PropertyListFormat::binary)), fractional);
}

TEST(PropertyList, KindsStayDistinct)
{
    // Every element stands for some form of one: AQ== is the single byte 01, and the date is one
    // second after the start of 2001, from which PlistDate counts. A real written without a
    // decimal point must still be a real.
    const auto parsed = parsePropertyList(xmlDocument("<array><integer>1</integer><true/><real>1</real>"
                                                      "<real>1.0</real><string>1</string><data>AQ==</data>"
                                                      "<date>2001-01-01T00:00:01Z</date></array>"));
    ASSERT_TRUE(parsed);
    const PlistValue expected = PlistValue::Array {1, true, 1.0, 1.0, "1", PlistData {"\x01"}, PlistDate {1}};
    EXPECT_EQ(*parsed, expected);
    EXPECT_NE(PlistValue(1), PlistValue(true));
    EXPECT_NE(PlistValue(1), PlistValue(1.0));
    EXPECT_NE(PlistValue("1"), PlistValue(PlistData {"1"}));
    for (PropertyListFormat format : bothFormats) {
        const auto again = parsePropertyList(serializePropertyList(expected, format));
        ASSERT_TRUE(again);
        // get returns nothing for a kind that is not held, so this checks the stored kind directly
        // and does not lean on the equality operator.
        const auto &items = *again->get<PlistValue::Array>();
        EXPECT_TRUE(items[0].get<std::int64_t>());
        EXPECT_TRUE(items[1].get<bool>());
        EXPECT_TRUE(items[2].get<double>());
        EXPECT_TRUE(items[4].get<std::string>());
        EXPECT_TRUE(items[5].get<PlistData>());
        EXPECT_TRUE(items[6].get<PlistDate>());
    }

    const PlistValue dictionary = PlistValue::Dictionary {{"a", 1}};
    ASSERT_TRUE(dictionary.member("a"));
    EXPECT_EQ(*dictionary.member("a"), PlistValue(1));
    EXPECT_FALSE(dictionary.member("b"));
    // Asking a value that is no dictionary for a member gives nothing instead of failing.
    EXPECT_FALSE(PlistValue(1).member("a"));
}

TEST(PropertyList, IntegersBeyondTheSignedRangeClamp)
{
    const auto xml = parsePropertyList(xmlDocument("<array><integer>18446744073709551615</integer>"
                                                   "<integer>-1</integer>"
                                                   "<integer>-9223372036854775808</integer></array>"));
    // 18446744073709551615 is 2^64 - 1 and comes back as 2^63 - 1. Merely reinterpreting its bits
    // as signed would give -1, which the second element shows to be a different, valid value.
    const PlistValue expected
        = PlistValue::Array {std::numeric_limits<std::int64_t>::max(), -1, std::numeric_limits<std::int64_t>::min()};
    ASSERT_TRUE(xml);
    EXPECT_EQ(*xml, expected);

    // The binary form of the unsigned value, as libplist writes it.
    const std::string xmlBig = xmlDocument("<integer>18446744073709551615</integer>");
    // PlistValue holds signed integers, so serializePropertyList cannot produce this number and
    // libplist is called directly.
    plist_t node = nullptr;
    plist_from_xml(xmlBig.data(), xmlBig.size(), &node);
    ASSERT_TRUE(node);
    char *raw = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &raw, &length);
    // The node can go once the bytes exist, even if the next assertion fails. The bytes belong to
    // libplist and are copied into a string before plist_to_bin_free releases them.
    plist_free(node);
    ASSERT_TRUE(raw);
    const std::string binary(raw, length);
    plist_to_bin_free(raw);
    EXPECT_EQ(parsePropertyList(binary), PlistValue(std::numeric_limits<std::int64_t>::max()));
}

TEST(PropertyList, ValuesBeyondTheXmlWriterRoundTrip)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // Each value is asked for as XML though XML writing may not carry it, be it for the size of
    // the number, an infinity or a date far out. The reader accepts either format, so the loop
    // checks only that the value survives.
    const PlistValue values[] = {
        std::numeric_limits<std::int64_t>::min(),
        1e300,
        -9.3e18,
        infinity,
        -infinity,
        PlistDate {1e15},
        PlistDate {-1e12},
        PlistDate {infinity},
        PlistValue::Dictionary {{"nested", PlistValue::Array {PlistDate {3e11}}}},
        // Binary cannot carry a string that is not UTF-8, so this one stays XML.
        PlistValue::Dictionary {{"caf\xE9", std::numeric_limits<std::int64_t>::min()}},
    };
    for (const PlistValue &value : values) {
        const auto read = parsePropertyList(serializePropertyList(value, PropertyListFormat::xml));
        ASSERT_TRUE(read) << ::testing::PrintToString(value);
        EXPECT_EQ(*read, value);
    }
    // Values within the writer's reach must really come out as XML, so that a change of format
    // stays the exception.
    const PlistValue ordinary = PlistValue::Dictionary {{"when", PlistDate {8e8}}, {"n", -5}};
    EXPECT_TRUE(serializePropertyList(ordinary, PropertyListFormat::xml).starts_with("<?xml"));
}

TEST(PropertyList, KeyedArchiveReferencesReadAsTheirDictionary)
{
    // This is how XML spells a reference inside a keyed archive. It has to read as a plain
    // dictionary with the integer 5, not be dropped or refused.
    const auto parsed = parsePropertyList(xmlDocument("<dict><key>CF$UID</key><integer>5</integer></dict>"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, PlistValue(PlistValue::Dictionary {{"CF$UID", 5}}));
}

TEST(PropertyList, MalformedInputsAreRefused)
{
    const std::string binary
        = serializePropertyList(PlistValue::Dictionary {{"key", "value"}, {"n", 3}}, PropertyListFormat::binary);
    std::string badTrailer = binary;
    // The table position fills the trailer's final eight bytes, highest byte first, so the file's
    // last byte is its lowest: 0x7f moves the table to 127 or beyond.
    badTrailer[badTrailer.size() - 1] = '\x7f'; // offset table past the end

    // Closing tags inside comments close nothing.
    const std::string hiddenCloses = repeated("<array><!--</array>-->", 300000);

    std::vector<std::string> chain; // each array holds the next, far deeper than allowed
    // Object i refers to object i + 1, and the last of the 200,000 arrays refers to the
    // one-character string added after the loop. The nesting is hidden in the references, so the
    // bytes themselves look flat.
    for (std::uint64_t i = 0; i < 200000; ++i)
        chain.push_back(arrayObject({i + 1}));
    chain.push_back("\x51x");

    std::vector<std::string> doubling; // each array refers twice to the next: 2^60 nodes
    // Sixty levels are well within the depth allowed, so a depth check alone would let this
    // through. The arrays take only 9 bytes each, 540 together, so the size of the file gives no
    // hint either.
    for (std::uint64_t i = 0; i < 60; ++i)
        doubling.push_back(arrayObject({i + 1, i + 1}));
    doubling.push_back("\x51x");

    struct Case {
        std::string name;
        std::string bytes;
    };
    // Strings with an embedded NUL are built with a length, as the literal alone would end at the
    // first one. The split in \"\\x53\" \"a\\0b\" keeps the letter a from being read as another
    // hex digit. In the UTF-16 case the marker 62 announces two units, the letter a and U+0000; in
    // the long string, 10 10 announces 16 characters, fifteen letters and the NUL.
    const Case cases[] = {
        {"empty", ""},
        {"blank", "   \n"},
        {"not a property list", "hello world"},
        {"truncated XML", xmlDocument("<dict><key>a</key>").substr(0, 60)},
        {"unclosed dictionary", xmlDocument("<dict><key>a</key><string>b</string>")},
        {"key without value", "<plist><dict><integer>1</integer></dict></plist>"},
        {"unknown root element", xmlDocument("<foo/>")},
        {"HTML", "<html><body></body></html>"},
        {"mismatched closing tag", xmlDocument("<array></dict>")},
        {"bad entity", xmlDocument("<string>a&bogus;b</string>")},
        {"binary header only", "bplist00"},
        {"truncated binary", binary.substr(0, binary.size() / 2)},
        {"binary trailer out of range", badTrailer},
        {"binary reference cycle", binaryPropertyList({arrayObject({0})})},
        {"binary reference past the objects", binaryPropertyList({arrayObject({5})})},
        {"XML nested too deep", serializePropertyList(nestedArrays(129), PropertyListFormat::xml)},
        {"binary nested too deep", serializePropertyList(nestedArrays(129), PropertyListFormat::binary)},
        {"XML unclosed and very deep", "<plist>" + repeated("<array>", 600000)},
        {"XML with closing tags hidden in comments", xmlDocument(hiddenCloses)},
        {"binary chain very deep", binaryPropertyList(chain)},
        {"binary shared arrays expanding exponentially", binaryPropertyList(doubling)},
        {"XML string holding U+0000", xmlDocument(std::string("<string>a\0b</string>", 21))},
        {"XML key holding U+0000", xmlDocument(std::string("<dict><key>a\0</key><true/></dict>", 33))},
        {"binary ASCII string holding U+0000", binaryPropertyList({std::string("\x53" "a\0b", 4)})},
        {"binary UTF-16 string holding U+0000", binaryPropertyList({std::string("\x62\0a\0\0", 5)})},
        {"binary long string holding U+0000",
            binaryPropertyList({std::string("\x5F\x10\x10", 3) + std::string(15, 'a') + std::string(1, '\0')})},
        {"binary key holding U+0000",
            binaryPropertyList({std::string("\xD1\0\0\0\x01\0\0\0\x02", 9), std::string("\x52k\0", 4), "\x09"})},
    };
    // The deepest cases also have to return at all: a reader that recursed once per level without
    // a limit could run out of stack, and one that expanded the shared arrays would not finish.
    for (const Case &c : cases)
        EXPECT_FALSE(parsePropertyList(c.bytes)) << c.name;

    // Together with the refused depth of 129 this fixes the limit at exactly 128 in both formats.
    for (PropertyListFormat format : bothFormats)
        EXPECT_TRUE(parsePropertyList(serializePropertyList(nestedArrays(128), format))) << "the deepest allowed";
}

} // namespace
} // namespace quarnvel
