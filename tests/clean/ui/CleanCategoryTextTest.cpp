/*
 * Compares the tools named in each category's description with the items a scan really puts into
 * that category. A temporary home filled with tool caches is scanned once, the display names found
 * are joined into one text per category, and a fixed list of tool names is looked up in both texts
 * with the same word match. Developer tools have to agree in both directions, while the other
 * categories may only not name a tool they lack.
 */
#include "clean/ui/CleanCategoryText.h"

#include "clean/engine/CleanHomeFixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

namespace quarnvel {
namespace {

constexpr std::int64_t month = 30 * 86'400;

// Finds the word regardless of case, but only as a whole word that does not follow a dot. So npm
// is not found in pnpm or .npm, while npm before a comma or full stop counts. Escaping makes the
// dot in Node.js match only a dot.
bool namesWord(const QString &text, const QString &word)
{
    const QRegularExpression whole(QStringLiteral("(^|[^\\w.])") + QRegularExpression::escape(word)
            + QStringLiteral("($|[^\\w])"),
        QRegularExpression::CaseInsensitiveOption);
    return whole.match(text).hasMatch();
}

// Each category's words name a tool exactly when the category holds its things on a Linux
// developer's home: none that only another system keeps, none of what it holds left out.
TEST(CleanCategoryText, EachDescriptionNamesTheToolsItsItemsComeFromOnLinux)
{
    test::CleanHomeFixture fixture;
    const test::TemporaryFolder &home = fixture.home;
    // What Clean knows, and caches of other tools it leaves to the app caches or to nobody.
    for (const char *file : {".npm/_cacache/index-v5/00/a", ".npm/_npx/1a2b/package.json", ".npm/_logs/debug-0.log",
             ".cache/pnpm/metadata/a.json", ".cache/Homebrew/downloads/a.tar.gz",
             ".cache/org.swift.swiftpm/registry/downloads/a.zip", "Projects/app/Package.swift",
             "Projects/app/.build/debug/app", ".cache/go-build/00/a-d", ".cache/ccache/0/a",
             ".cargo/registry/cache/a.crate", ".cache/yarn/v6/a", ".gradle/caches/a", ".cache/pip/http/a",
             ".config/Code/Cache/a"})
        home.writeFile(file, std::string(5000, 'x'));
    // The folders are dated after all files are written, since creating an entry renews its
    // folder's modification time.
    for (const char *folder : {".npm/_cacache", ".npm/_npx", ".npm/_logs", ".cache/pnpm", ".cache/Homebrew",
             ".cache/org.swift.swiftpm/registry/downloads", "Projects/app/.build", ".cache/go-build", ".cache/ccache",
             ".cache/yarn", ".cache/pip"})
        fixture.age(folder, month);
    fixture.configuration.roots = CleanScanConfiguration::defaultRoots(fixture.configuration.places());
    fixture.configuration.includesSimulatorCatalog = true;
    fixture.enableSupplementalCatalog();
    fixture.configuration.supplementalEnvironment->projectSearchRoots = std::vector<std::string> {home / "Projects"};

    const CleanScanResult result = fixture.scan();
    std::map<CleanCategory, QString> held;
    // The newline keeps the last word of one name from running into the first word of the next.
    for (const CleanItem &item : result.items)
        held[item.category] += QString::fromStdString(item.displayName) + QStringLiteral("\n");
    // With no developer items at all, each named tool would be reported as not held, so the test
    // stops here instead.
    ASSERT_FALSE(held[CleanCategory::developerTools].isEmpty());

    // Names without files above, such as Xcode and CocoaPods, are listed so that a description
    // promising them is caught.
    const char *tools[] = {"Xcode", "SwiftPM", "Node.js", "npm", "pnpm", "Yarn", "Homebrew", "pip", "Cargo", "Go",
        "ccache", "Gradle", "CocoaPods", "iOS", "Simulator"};
    for (CleanCategory category : allCleanCategories()) {
        const QString words = CleanCategoryText::description(category);
        for (const char *tool : tools) {
            const bool named = namesWord(words, QString::fromLatin1(tool));
            // A category without items gets an empty text here and so holds no tool.
            const bool holds = namesWord(held[category], QString::fromLatin1(tool));
            SCOPED_TRACE(words.toStdString() + " / " + tool);
            if (category == CleanCategory::developerTools) {
                EXPECT_EQ(named, holds) << (holds ? "left out" : "not held on Linux");
            } else if (named) {
                // Holding a tool's files without naming it is fine here; only naming a tool that
                // is not held fails.
                EXPECT_TRUE(holds) << "not held on Linux";
            }
        }
    }
}

} // namespace
} // namespace quarnvel
