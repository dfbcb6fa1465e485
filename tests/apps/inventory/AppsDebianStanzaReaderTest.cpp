/*
 * Feeds short package paragraphs to the stanza parser and compares the whole list it returns, so a
 * missing, extra or reordered stanza fails as surely as a wrong field. Malformed input is expected
 * to leave fields at their defaults, not to produce an error.
 */
#include "apps/inventory/AppsDebianStanzaReader.h"

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

TEST(AppsDebianStanzaReaderTest, ReadsOnlyTheFieldsItNeedsFromMalformedParagraphs)
{
    struct Case {
        const char *name;
        const char *text;
        std::vector<AppsDebianStanza> stanzas;
    };
    // A size that is not purely digits becomes 0, so "12 kB" does not count as 12. An unindented
    // line, even without a usable field, still yields an empty stanza, whereas a lone continuation
    // line yields none.
    const Case cases[] = {
        {"two paragraphs, fields in any case, a continuation and CRLF",
            "Package: gimp\r\nversion: 2.10-1\r\nDescription: editor\r\n more text: here\r\nARCHITECTURE: amd64\r\n\r\n"
            "Package: sl\nVersion: 5.02-1\nArchitecture: amd64\nStatus: install ok installed\n",
            {{"gimp", "2.10-1", "amd64", ""}, {"sl", "5.02-1", "amd64", "install ok installed"}}},
        {"sizes in KiB, and none where they are not a whole count",
            "Package: a\ninstalled-size: 2048\n\nPackage: b\nInstalled-Size: -1\n\nPackage: c\nInstalled-Size: 12 kB\n",
            {{"a", "", "", "", 2048}, {"b", "", "", "", 0}, {"c", "", "", "", 0}}},
        {"blank lines of spaces and many of them", "\n\n \t\nPackage: a\n\n\n\nPackage: b\n",
            {{"a", "", "", ""}, {"b", "", "", ""}}},
        {"a line without a colon, a comment, nothing after the colon", "Package a\n# Package: c\nPackage:\n",
            {{"", "", "", ""}}},
        {"a continuation first", " Package: x\n", {}},
        {"empty", "", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppsDebianStanzaReader::parse(c.text), c.stanzas) << c.name;
}

} // namespace
} // namespace quarnvel::test
