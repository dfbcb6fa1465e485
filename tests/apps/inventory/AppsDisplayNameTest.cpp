/*
 * Checks how an application's shown name is found: first the parser for localized strings files,
 * then the choice among localizations, Info.plist and folder name, then the cache in front of it
 * all. The naming cases call readUncached with explicit languages so that neither the cache nor
 * the machine's locale affects them. The cache test uses read, whose entries outlive a single call
 * and are therefore counted through cacheSize.
 */
#include "apps/inventory/AppsDisplayName.h"
#include "apps/inventory/AppsStringsFile.h"

#include "AppsFixture.h"

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

std::string utf16le(const std::u16string &text)
{
    // The mark FF FE announces little-endian order, so each unit follows with its low byte first:
    // U+65E5 becomes E5 65.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

TEST(AppsDisplayNameTest, StringsFilesInEveryFormOrNothing)
{
    using Table = std::map<std::string, std::string>;
    struct Case {
        const char *what;
        std::string bytes;
        // An empty optional means the whole file is refused, which differs from an empty table,
        // the correct result for an empty file.
        std::optional<Table> table;
    };
    // One bad entry discards the entire file, including entries parsed before it. In a property
    // list the non-string value 3 is dropped while its neighbour is kept. The lone surrogate D800
    // is written as the bytes 00 D8 with an explicit length, because its leading NUL would
    // otherwise end the string.
    const Case cases[] = {
        {"text", "/* c */ \"CFBundleName\" = \"Fotos\"; // end\nCFBundleDisplayName = Bilder;",
            Table {{"CFBundleName", "Fotos"}, {"CFBundleDisplayName", "Bilder"}}},
        {"braced", "{ \"a\" = \"b\\n\\\"c\\\" \\U00e9\"; }", Table {{"a", "b\n\"c\" \xC3\xA9"}}},
        {"utf-16", utf16le(u"\"CFBundleName\" = \"\u65e5\u672c\";"), Table {{"CFBundleName", "\xE6\x97\xA5\xE6\x9C\xAC"}}},
        {"utf-8 mark", "\xEF\xBB\xBF\"k\" = \"v\";", Table {{"k", "v"}}},
        {"xml", serializePropertyList(PlistValue(PlistValue::Dictionary {{"k", "v"}, {"n", 3}}), PropertyListFormat::xml),
            Table {{"k", "v"}}},
        {"empty", "", Table {}},
        {"missing semicolon", "\"k\" = \"v\"", std::nullopt},
        {"unterminated string", "\"k\" = \"v;", std::nullopt},
        {"unterminated comment", "\"k\" = \"v\"; /* ", std::nullopt},
        {"unclosed brace", "{ \"k\" = \"v\";", std::nullopt},
        {"bad escape", "\"k\" = \"\\q\";", std::nullopt},
        {"lone surrogate escape", "\"k\" = \"\\UD800\";", std::nullopt},
        {"odd utf-16", "\xFF\xFE\x22", std::nullopt},
        {"lone utf-16 surrogate", utf16le(u"\"k\" = \"") + std::string("\x00\xD8", 2), std::nullopt},
        {"invalid utf-8", "\"k\" = \"\xFF\";", std::nullopt},
        {"no value", "\"k\" = ;", std::nullopt},
        {"xml array", serializePropertyList(PlistValue(PlistValue::Array {}), PropertyListFormat::xml), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseStringsFile(c.bytes), c.table) << c.what;
}

TEST(AppsDisplayNameTest, LocalizedNamesFallBackToInfoPlistAndFolderName)
{
    AppsFixture fixture;
    // A display name of nothing but spaces counts as absent, so CFBundleName is used; the spaces
    // around a name with real text are kept, as Spaced.app shows.
    fixture.makeBundle("Editor.app", {{"CFBundleDisplayName", "   "}, {"CFBundleName", "Editor"}});
    fixture.makeBundle("Spaced.app", {{"CFBundleName", " Spaced Out "}});
    fixture.makeBundle("Photos.app", {{"CFBundleName", "Photos"}, {"CFBundleDevelopmentRegion", "en"}});
    fixture.writeFile("Photos.app/Contents/Resources/de.lproj/InfoPlist.strings",
        utf16le(u"\"CFBundleDisplayName\" = \"Fotos\";"));
    // An unreadable strings file falls back to the name in Info.plist, so French gives Photos and
    // not the English table's Photos (en). Japanese has no folder at all and does get the English
    // table, en being the bundle's development region.
    fixture.writeFile("Photos.app/Contents/Resources/fr.lproj/InfoPlist.strings", "broken = ");
    fixture.writeFile("Photos.app/Contents/Resources/en.lproj/InfoPlist.strings", "\"CFBundleName\" = \"Photos (en)\";");
    fixture.makeFolder("Bare.app/Contents");

    struct Case {
        const char *bundle;
        std::vector<std::string> languages;
        std::string name;
    };
    const Case cases[] = {
        {"Editor.app", {"en"}, "Editor"},
        {"Spaced.app", {"en"}, " Spaced Out "},
        {"Photos.app", {"de_DE.UTF-8"}, "Fotos"},
        {"Photos.app", {"fr"}, "Photos"},
        {"Photos.app", {"ja"}, "Photos (en)"},
        {"Bare.app", {"en"}, "Bare"},
    };
    for (const Case &c : cases) {
        AppsApplication app;
        app.url = fixture / c.bundle;
        // Drops the four characters of .app; Bare.app has no Info.plist, so this folder name is
        // what remains.
        app.displayName = std::string(c.bundle).substr(0, std::string(c.bundle).size() - 4);
        EXPECT_EQ(AppsDisplayName::readUncached(app, c.languages), c.name) << c.bundle << " " << c.languages[0];
    }
    // The user's first language decides: pt_PT takes pt-BR, another region of the same language,
    // ahead of the exact match for de. Old-style folder names such as German are matched to their
    // language codes as well.
    EXPECT_EQ(AppsDisplayName::preferredLocalizations({"en", "de", "pt-BR"}, {"pt_PT", "de"}),
        std::vector<std::string> {"pt-BR"});
    EXPECT_EQ(AppsDisplayName::preferredLocalizations({"English", "German"}, {"de-AT"}),
        std::vector<std::string> {"German"});
}

TEST(AppsDisplayNameTest, CacheIsKeyedByDigestAndBounded)
{
    AppsFixture fixture;
    fixture.makeBundle("Cached.app", {{"CFBundleName", "First"}});
    AppsApplication app;
    app.url = fixture / "Cached.app";
    app.displayName = "Cached";
    app.metadataDigest = "one";
    const std::string first = AppsDisplayName::read(app);
    fixture.makeBundle("Cached.app", {{"CFBundleName", "Second"}});
    // The bundle on disk has changed but the digest has not, so the old name must still be
    // returned. A new digest makes a new key and forces a fresh read.
    EXPECT_EQ(AppsDisplayName::read(app), first);
    app.metadataDigest = "two";
    EXPECT_EQ(AppsDisplayName::read(app), "Second");

    // Fill to the bound with names of bundles that do not exist; the next new one empties it.
    AppsApplication missing;
    missing.displayName = "Missing";
    std::size_t i = 0;
    // Looping on the size rather than a fixed count allows for entries cached earlier. The number
    // 2001 has to match the cache's own bound: with a lower one the cache would be emptied before
    // the loop could end.
    while (AppsDisplayName::cacheSize() < 2001)
        missing.url = fixture / ("none-" + std::to_string(i++) + ".app"), (void)AppsDisplayName::read(missing);
    missing.url = fixture / "last.app";
    EXPECT_EQ(AppsDisplayName::read(missing), "Missing");
    EXPECT_EQ(AppsDisplayName::cacheSize(), 1u);
}

} // namespace
} // namespace quarnvel::test
