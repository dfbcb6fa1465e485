#include "support/SourceFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>

// The texts of this program are written in the words a Linux user reads, in the source itself:
// nothing rewrites them at run time, so a file name or another program's message inside one is
// shown exactly. These tests read every string literal in src/ for a word that names a macOS
// thing. Run alone with `ctest -R PlatformWords`.
namespace quarnvel {
namespace {

// A word or phrase of a macOS text, and what a Linux user reads instead: the guide for
// writing the text anew.
struct MacOSWord {
    std::string_view written;
    std::string_view linux;
};

constexpr MacOSWord macOSWords[] = {
    {"Finder", "the file manager; its menu item is Show in Folder"},
    {"Mac", "computer; the password it asks for is the administrator password"},
    {"macOS", "the system"},
    {"Darwin", "the private runtime folder"},
    {"Apple Git", "the root-owned system Git"},
    {"Full Disk Access", "folder access; a hint about granting it is left out"},
    {"System Settings", "startup settings, or the hint is left out"},
    {"Login Items settings", "startup settings"},
    {"Allow it in Settings", "nothing: there is no such setting here"},
    {"Dock", "nothing: no setting here matches it"},
    {"launchd", "the service manager"},
    // Nothing here runs startup files: switching one only records it.
    {"It starts now", "it is marked to start, but nothing on this system runs these startup files"},
    {"It stops now", "nothing on this system runs these startup files, so nothing stops now"},
    // Wi-Fi Low Latency turns the adapter's power saving off here.
    {"AirDrop", "Wi-Fi power saving"},
    {"AirPlay", "Wi-Fi power saving"},
    {"Handoff", "Wi-Fi power saving"},
    // The kernel's hwmon and power-supply files.
    {"AppleSMC", "the fan and battery controls"},
    {"SMC", "the fan and battery controls"},
    {"Quick Look", "Preview"},
    {"QuickLook", "Preview"},
    {"Get Info", "Properties"},
    {"menu bar", "system tray"},
    {"bundle", "application, or identifier"},
    {"bundles", "applications"},
    {"startup disk", "the home disk; the system disk where / is meant"},
    {"iPhone backups", "device backups"},
    {"Spotlight", "the search index"},
    {"Notification Center", "the notification service"},
    {"Universal Clipboard", "clipboard sharing"},
    {"Mail and Messages", "mail and chat"},
    {"App Nap", "app power-saving"},
    {"hdiutil", "a disk-image tool"},
    {"Repair permissions", "Check permissions: the task only checks"},
    {"Unified log", "the journal"},
    {"Simulator system caches", "nothing: System Data has none here"},
    {"SIP", "Secure Boot"},
    {"Control, Option and Command", "Ctrl, Alt and Super"},
    {"\u2318", "Super+; the quit shortcut is Ctrl+Q"},
    {"\u2303", "Ctrl+"},
    {"\u2325", "Alt+"},
    {"\u21e7", "Shift+"},
    {"\u238b", "Esc"},
    {"\u21a9", "Return"},
    {"\u21e5", "Tab"},
};

// Literals that must name a macOS thing, by the file they are in (its name, wherever it
// lies) and a pattern the part with the word matches.
struct AllowedMention {
    std::string_view file; // empty: any file
    std::string_view pattern;
};

const AllowedMention allowedMentions[] = {
    // Identifiers of macOS software and the files named after them.
    {"", R"([\w.-]*\bcom\.(apple|raycast)\.[\w.-]*)"},
    // Folders an application bundle really has, and the helpers' own bundles.
    {"", R"(Contents/MacOS)"},
    {"", R"([\w.-]*\.bundle\b)"},
    {"AdministratorInstaller.cpp", R"(\$bundle\b|\bbundle=)"}, // the script's name for that folder
    {"CleanNativeLogs.cpp", R"(^bundle$)"}, // a package's file name extension
    // A volume's index folder, kept out of a scan.
    {"", R"(^\.Spotlight-V100$)"},
    // The launchd stand-in: the startup source's stored name, its items' identifiers and
    // the folders it keeps its state in.
    {"", R"(^launchd:?$)"},
    {"", R"((^|/)launchd(/|$))"},
    // A field of the background-task dump's records.
    {"AppsStartupBackground.cpp", R"(^Bundle Identifier$)"},
    // Words of the update feeds and stores: Sparkle's os, Homebrew's depends_on, the App Store's
    // platform and kind, Electron's release file.
    {"", R"(^(mac|macos|mac-software|platform=mac)$|latest-mac\.yml)"},
    // The tool table's name of a macOS tool, which has no Linux program and is refused.
    {"", R"(^/usr/bin/hdiutil$)"},
    // Keys of the desktop helper's lease journal and state files.
    {"", R"(^smc(:\w*)?$)"},
    // The Optimize service's stored name and the process it signals.
    {"QuickFixService.cpp", R"(^[Ss]potlight$)"},
    // The key character a recorded shortcut stores, as its settings file holds it; its title
    // names the key in words.
    {"DesktopShortcutBinding.cpp", "^(\u238b|\u21a9|\u21e5)$"},
    // Stable row identifiers of the diagnostics report (object names of its rows); each row's
    // label says it in this system's words.
    {"DiagnosticsPresentation.cpp", R"(^(macOS|Bundle|Full Disk Access|Menu bar tools|SIP)$)"},
    // Object names of views, which tests find them by.
    {"", R"(^qv-[\w-]+$)"},
    // The key phrases other programs' messages are recognised by, in lower case as compared.
    {"FriendlyMessage.cpp", R"(^[ (]?[a-z ]+$)"},
    // The system's settings, not the macOS application.
    {"OptimizeUIFixtureEngine.cpp", R"(no files or system settings were changed)"},
    // A systemd user unit is started and stopped at once by the user's own service manager.
    {"AppsStartupTexts.cpp", R"(^It (starts|stops) now (and each time you log in\.|and won't start automatically\.|and its startup file goes to the Trash\.))"},
};

bool isWordCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
}

struct Mention {
    std::string_view word;
    std::size_t at;
};

// Every word of the list in text, whatever its case, as a word of its own: "Mac" is no part
// of "MacBook" or "Machine".
std::vector<Mention> macOSWordsIn(std::string_view text)
{
    const std::string lower = lowered(text);
    std::vector<Mention> found;
    for (const MacOSWord &word : macOSWords) {
        const std::string wanted = lowered(word.written);
        for (std::size_t at = lower.find(wanted); at != std::string::npos; at = lower.find(wanted, at + 1)) {
            const std::size_t end = at + wanted.size();
            const bool starts = !isWordCharacter(wanted.front()) || at == 0 || !isWordCharacter(lower[at - 1]);
            const bool ends = !isWordCharacter(wanted.back()) || end == lower.size() || !isWordCharacter(lower[end]);
            if (starts && ends)
                found.push_back({word.written, at});
        }
    }
    return found;
}

std::vector<std::string_view> wordsIn(std::string_view text)
{
    std::vector<std::string_view> words;
    for (const Mention &mention : macOSWordsIn(text))
        words.push_back(mention.word);
    return words;
}

TEST(PlatformWords, FindsWholeWordsInAnyCase)
{
    struct Case {
        std::string_view text;
        std::vector<std::string_view> words;
    };
    const Case cases[] = {
        {"Reveal in Finder", {"Finder"}},
        {"Clean up your mac", {"Mac"}},
        {"MacBook Pro in the Machine room", {}},
        {"Finders keepers; iMac", {}},
        {"Press \u2303\u2325\u2318\u238b, or hold Escape to exit.", {"\u2318", "\u2303", "\u2325", "\u238b"}},
        {"Folders containing application bundles", {"bundles"}},
        {"SMC request was refused; AppleSMC is not available.", {"AppleSMC", "SMC"}},
        {"Right-click an item to preview, open, get info or move it.", {"Get Info"}},
        {"Show in the system tray", {}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wordsIn(c.text), c.words) << c.text;
}

TEST(PlatformWords, NoLinuxWordNamesAMacOSThing)
{
    for (const MacOSWord &word : macOSWords) {
        EXPECT_FALSE(word.written.empty());
        EXPECT_TRUE(wordsIn(word.linux).empty()) << word.written << ": " << word.linux;
    }
}

TEST(SourceLiterals, ReadsEachLiteralAsTheCompilerDoes)
{
    struct Case {
        std::string_view source;
        std::vector<std::pair<int, std::string>> literals;
        std::string_view codeLeft; // what is left of the code, blanks dropped
    };
    const Case cases[] = {
        {"tr(\"Reveal \" /* a */ \"in\" // b\n \" Finder\");", {{1, "Reveal in Finder"}}, "tr();"},
        {"QStringLiteral(\"\\u2318K\") + u\"x\" + u8\"y\" + L\"z\" + U\"w\";",
            {{1, "\u2318K"}, {1, "x"}, {1, "y"}, {1, "z"}, {1, "w"}}, "QStringLiteral()++++;"},
        {"auto s = R\"x(a \"quoted\" \\n)x\";\nchar c = '\\'';", {{1, "a \"quoted\" \\n"}, {2, "'"}},
            "autos=;charc=;"},
        {"#include \"app/Mac.h\"\nint n = 16'384; auto t = \"\\x41\\101\\t\\\"\";", {{2, "AA\t\""}},
            "intn=16'384;autot=;"},
        {"// \"not a text\"\n/* \"nor\n this\" */ QChar(0x2318)", {}, "QChar(0x2318)"},
        {"f(\"a\"sv, \"b\")", {{1, "a"}, {1, "b"}}, "f(sv,)"},
    };
    for (const Case &c : cases) {
        const test::SourceScan scan = test::scanSource(c.source);
        std::vector<std::pair<int, std::string>> literals;
        for (const test::SourceLiteral &literal : scan.literals)
            literals.emplace_back(literal.line, literal.text);
        EXPECT_EQ(literals, c.literals) << c.source;
        std::string code = scan.code;
        std::erase_if(code, [](char ch) { return ch == ' ' || ch == '\n'; });
        EXPECT_EQ(code, c.codeLeft) << c.source;
    }
}

// tr(), QObject::tr, QStringLiteral, u"" and u8"" texts, format strings and the pieces of a
// concatenation are all string literals; a glyph could also be built from its code point, so
// that is looked for in the code too.
TEST(PlatformWords, NoTextInTheSourceNamesAMacOSThing)
{
    std::vector<std::pair<const AllowedMention *, std::regex>> allowed;
    for (const AllowedMention &mention : allowedMentions)
        allowed.emplace_back(&mention, std::regex(mention.pattern.begin(), mention.pattern.end()));
    std::set<const AllowedMention *> used;
    std::vector<std::string> faults;
    std::size_t literals = 0;
    for (const test::SourceFile &file : test::sourceFiles(QUARNVEL_SOURCE_DIR)) {
        const std::string &relative = file.relative;
        const std::string name = relative.substr(relative.rfind('/') + 1);
        const test::SourceScan scan = test::scanSource(file.text);
        literals += scan.literals.size();
        for (const test::SourceLiteral &literal : scan.literals) {
            for (const Mention &mention : macOSWordsIn(literal.text)) {
                const auto covers = [&](const auto &rule) {
                    if (!rule.first->file.empty() && rule.first->file != name)
                        return false;
                    for (std::sregex_iterator match(literal.text.begin(), literal.text.end(), rule.second), end;
                         match != end; ++match) {
                        const auto from = static_cast<std::size_t>(match->position());
                        if (from <= mention.at && mention.at + mention.word.size() <= from + match->length())
                            return true;
                    }
                    return false;
                };
                if (const auto rule = std::ranges::find_if(allowed, covers); rule != allowed.end()) {
                    used.insert(rule->first);
                    continue;
                }
                const auto word = std::ranges::find(macOSWords, mention.word, &MacOSWord::written);
                faults.push_back(relative + ":" + std::to_string(literal.line) + ": \"" + std::string(mention.word)
                    + "\" in \"" + literal.text + "\" (Linux: " + std::string(word->linux) + ")");
            }
        }
        for (const MacOSWord &word : macOSWords) {
            if (word.written.size() > 4 || static_cast<unsigned char>(word.written.front()) < 0x80)
                continue;
            // The code point of a three-byte UTF-8 glyph.
            const auto byte = [&word](std::size_t i) { return static_cast<unsigned>(word.written[i]) & 0x3fu; };
            const unsigned point = (static_cast<unsigned>(word.written[0]) & 0x0fu) << 12 | byte(1) << 6 | byte(2);
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%04x", point);
            if (lowered(scan.code).find(hex) != std::string::npos)
                faults.push_back(relative + ": " + hex + " builds \"" + std::string(word.written) + "\" (Linux: "
                    + std::string(word.linux) + ")");
        }
    }
    EXPECT_GT(literals, 5'000u) << "the sources were not read";
    EXPECT_TRUE(faults.empty()) << faults.size() << " texts name a macOS thing:\n" << [&faults] {
        std::string all;
        for (const std::string &fault : faults)
            all += fault + "\n";
        return all;
    }();
    for (const AllowedMention &mention : allowedMentions)
        EXPECT_TRUE(used.contains(&mention)) << "no literal needs the allowance " << mention.file << " "
                                             << mention.pattern;
}

} // namespace
} // namespace quarnvel
