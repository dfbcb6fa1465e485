#include "support/SourceFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace quarnvel {
namespace {

// A file name is bytes, and a JSON string must be UTF-8: a name written as plain text throws
// (nlohmann::json's dump), fails the document (JsonTextWriter) or loses bytes. These read
// every JSON write in src/ whose value may hold a name, a path or a sentence naming one,
// whatever its key, and ask that it goes through a byte-safe form, or is one reviewed below.
struct NameWrite {
    std::string key;
    std::string value;
};

// Whether a brace list's rest is one element: a member is a pair, and a list of more (a
// command line, a table's row of words) is no member.
bool oneElement(std::string_view rest)
{
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 0) {
            return false;
        }
    }
    return true;
}

// The writes of source whose value may be text that is not UTF-8.
std::vector<NameWrite> textWrites(const std::string &source)
{
    // Values that keep every byte: the shared name form of the journals and caches, the System
    // Data wire's text form, a file URL (percent-encoded), Base64 or hexadecimal bytes, a
    // generated identifier's text.
    static const std::regex byteSafe(R"(setFileName|putWireText|FileUrl|\.url\(?\)?\.text\(\)|base64Encode|)"
                                     R"(toBase64\(|hex\(|percentEncoded|withEscapedBytes|id\.toString\(\))");
    // Values that are no text, or only the program's own: numbers, flags, a literal, an enum's
    // or identifier's name, a date, a nested object or array whose own writes are read where
    // they are made, an address (a table of members, not a write).
    static const std::regex noText(R"(^\s*(?:-?\d|true\b|false\b|&|std::int64_t \{|"[^"]*"\s*$)|\btoString\(|)"
                                   R"(\.toString\(\)|iso8601\(|secondsSince2001\(|[tT]oJson\(|writeJson\(|)"
                                   R"(\bwrite\w*\(writer|begin(?:Object|Array)\(\)|json::(?:object|array)\(\)|)"
                                   R"(encodeList\(|static_cast<std::u?int\d+_t>|std::max<std::int64_t>|getpid\(\)|)"
                                   R"(ownStartTime\(\))");
    // Keys that name a number, a flag or a date, whatever expression gives it.
    static const std::regex quantityKey(
        R"(\w*(?:[Bb]ytes|[Cc]ount|RPM|Percent|Seconds|Nanoseconds|Microseconds|SHA256|UID|PID|Version|Since)|)"
        R"(uid|pid|device|inode|mode|mountI[dD]|groupID|version|format|date|(?:is|has|on)[A-Z]\w*|)"
        R"(\w*(?:Available|Active|Only|Known|Reached|Scoped|Latency|Bound|Cooling|At)|birth|started|enable|)"
        R"(duty|integer|restoring|succeeded|permanent|putBack|unreadable|keyCode|modifiers|posixCode)");
    // [key] = value;   {"key", value}   member("key", value)   key("key"); value
    // emplace("key", value)   insert_or_assign("key", value)
    static const std::regex write(
        R"re(\["(\w+)"\]\s*=\s*([^;]+);|\{"(\w+)",\s*([^{}]+?)\}|member\("(\w+)",\s*([^;]+)\);|key\("(\w+)"\);\s*([^;]+);|)re"
        R"re((?:emplace|insert_or_assign)\("(\w+)",\s*([^;]+)\);)re");
    std::vector<NameWrite> found;
    for (std::sregex_iterator match(source.begin(), source.end(), write), end; match != end; ++match) {
        int group = 1;
        while (!(*match)[group].matched)
            group += 2;
        NameWrite write_ {(*match)[group], (*match)[group + 1]};
        if ((group == 3 && !oneElement(write_.value)) || std::regex_match(write_.key, quantityKey)
            || std::regex_search(write_.value, byteSafe) || std::regex_search(write_.value, noText))
            continue;
        found.push_back(std::move(write_));
    }
    return found;
}

// The sources that can write JSON: those that include nlohmann's header or the writer's,
// themselves or through any header of ours.
std::set<std::string> jsonSources(const std::vector<test::SourceFile> &files)
{
    static const std::regex include(R"re(#include\s+"([^"]+)")re");
    std::set<std::string> writers;
    std::map<std::string, std::vector<std::string>> includes; // "src/…" headers, by file
    for (const test::SourceFile &file : files) {
        if (file.text.find("nlohmann/json.hpp") != std::string::npos
            || file.text.find("JsonTextWriter.h") != std::string::npos)
            writers.insert(file.relative);
        for (std::sregex_iterator match(file.text.begin(), file.text.end(), include), end; match != end; ++match)
            includes[file.relative].push_back("src/" + (*match)[1].str());
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto &[file, headers] : includes) {
            if (!writers.contains(file)
                && std::ranges::any_of(headers, [&](const std::string &header) { return writers.contains(header); })) {
                writers.insert(file);
                grew = true;
            }
        }
    }
    return writers;
}

// Every way of writing a member is read, under any key; what cannot hold a foreign name is not.
TEST(JsonNameWrites, EveryWriteOfTextIsRead)
{
    struct Case {
        const char *source;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {R"(o.emplace("trashedPath", p);)", {"trashedPath"}},
        {R"(o.insert_or_assign("name", item.name);)", {"name"}},
        {R"(o["folder"] = p;)", {"folder"}},
        {R"(json object {{"where", entry.place}, {"count", entry.count}};)", {"where"}},
        {R"(json object {{"where", place(entry, "/")}};)", {"where"}},
        {R"(run({"upgrade", "--cask", "--", token});)", {}}, // a command line, not a member
        {R"(writer.key("label"); writer.value(job.label);)", {"label"}},
        {R"(o["folder"] = FileUrl::directory(p).text();)", {}},
        {R"(setFileName(o, "trashed", p); o["bytes"] = *entry.bytes; o["kind"] = toString(kind);)", {}},
        {R"(o["id"] = entry.id.toString(); o["movedAt"] = iso8601(now); o["tool"] = "Clean";)", {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> keys;
        for (const NameWrite &found : textWrites(c.source))
            keys.push_back(found.key);
        EXPECT_EQ(keys, c.keys) << c.source;
    }
}

TEST(JsonNameWrites, EveryNameReachesJsonThroughAByteSafeForm)
{
    // Reviewed writes, by file and key: none of them can hold bytes that are not UTF-8.
    const std::set<std::string> reviewed {
        // Written by hand beside relativePathBytes, which holds the bytes of any other name.
        "src/foundation/FileRecordJson.cpp relativePath",
        // Each element is written through putWireText.
        "src/clean/system/CleanSystemSnapshot.cpp heldOpenPaths",
        // The account's name from the password database, checked by the policy's validation.
        "src/clean/system/CleanSystemHelperPolicy.cpp username",
        // This program's own identifier.
        "src/clean/system/CleanSystemHelperPolicy.cpp bundleIdentifier",
        // Counts and flags, not names.
        "src/analyze/engine/AnalyzeModelJson.cpp skippedPaths",
        "src/analyze/engine/AnalyzeModelJson.cpp rejectedPaths",
        "src/analyze/engine/AnalyzeModelJson.cpp returnedPaths",
        "src/analyze/engine/AnalyzeModelJson.cpp visitedEntries",
        "src/analyze/engine/AnalyzeModelJson.cpp acceptedFiles",
        "src/analyze/engine/AnalyzeModelJson.cpp queriedScopes",
        "src/analyze/engine/AnalyzeModelJson.cpp budgetLimit",
        "src/clean/system/CleanSystemSnapshot.cpp removedEntries",
        "src/clean/system/CleanSystemSnapshot.cpp wholeRootSizeIsComplete",
        "src/desktoptools/helper/DesktopToolsReceipt.cpp index",
        "src/desktoptools/helper/DesktopFanControlRecord.cpp target",
        "src/foundation/ActivityLog.cpp items",
        "src/foundation/ActivityLog.cpp deletedItems",
        // Arrays of objects whose members are read where each object is built.
        "src/clean/system/CleanSystemSnapshot.cpp eligibleRecords",
        "src/clean/system/CleanSystemSnapshot.cpp issues",
        "src/desktoptools/helper/DesktopToolsLeaseJson.cpp effects",
        "src/desktoptools/helper/DesktopFanControlRecord.cpp fans",
        "src/desktoptools/helper/DesktopToolsReceipt.cpp fans",
        "src/foundation/RecoveryBatchLog.cpp items",
        "src/foundation/RecoveryBatchLog.cpp moved",
        // The identifiers (UUID text) of the entries a put back marks.
        "src/foundation/RecoveryBatchLog.cpp entries",
        "src/apps/inventory/AppsInventoryCache.cpp apps",
        // The program's own words: feature names, operation phrases and events, the cache's
        // namespace, a hardware key and its type, a key's character from the desktop (a
        // QString, always UTF-8), a launchd label (validLabel allows ASCII only).
        "src/foundation/RecoveryBatchLog.cpp feature",
        "src/foundation/RecoveryJournal.cpp feature",
        "src/foundation/ActivityLog.cpp feature",
        "src/foundation/AppOperationJournal.cpp tool",
        "src/foundation/AppOperationJournal.cpp event",
        "src/apps/inventory/AppsInventoryCache.cpp namespace",
        "src/desktoptools/helper/DesktopToolsLeaseJson.cpp key",
        "src/desktoptools/helper/DesktopToolsLeaseJson.cpp type",
        "src/app/DesktopShortcutBinding.cpp character",
        "src/apps/startup/AppsStartupLaunchctlState.cpp label",
        // Sentences of the program itself (errors of the sensor layer, issue texts),
        // written with replacement characters where bytes are odd.
        "src/analyze/engine/AnalyzeModelJson.cpp message",
        "src/desktoptools/helper/DesktopToolsReceipt.cpp detail",
        "src/desktoptools/helper/DesktopToolsReceipt.cpp message",
        // An application whose path or names are not UTF-8 is left out of the cache
        // (isStorable); it shows again at the next scan.
        "src/apps/inventory/AppsInventoryCache.cpp id",
        "src/apps/inventory/AppsInventoryCache.cpp displayName",
        "src/apps/inventory/AppsInventoryCache.cpp searchNames",
        "src/apps/inventory/AppsInventoryCache.cpp bundleID",
        "src/apps/inventory/AppsInventoryCache.cpp restriction",
        "src/apps/inventory/AppsInventoryCache.cpp desktopEntry",
        "src/apps/inventory/AppsInventoryCache.cpp desktopID",
        "src/apps/inventory/AppsInventoryCache.cpp executables",
        "src/apps/inventory/AppsInventoryCache.cpp programFiles",
        // A Linux application's flag, and its origin: an object whose own writes are above.
        "src/apps/inventory/AppsInventoryCache.cpp systemInstallation",
        "src/apps/inventory/AppsInventoryCache.cpp origin",
        // Refused as a whole by JsonTextWriter when not UTF-8: the removal stops before any
        // move, nothing is lost.
        "src/aitools/engine/AIToolCodexRecovery.cpp originalIndex",
        "src/aitools/engine/AIToolCodexRecovery.cpp originalRollout",
        "src/aitools/engine/AIToolCodexRecovery.cpp recovery",
        "src/aitools/engine/AIToolCodexRecovery.cpp threadID",
    };
    std::set<std::string> found;
    std::set<std::string> reviewedSeen;
    const std::vector<test::SourceFile> files = test::sourceFiles(QUARNVEL_SOURCE_DIR);
    const std::set<std::string> writers = jsonSources(files);
    // A source that reaches the JSON headers only through one of ours is read too.
    EXPECT_TRUE(writers.contains("src/apps/updates/check/AppsUpdateJSON.cpp"));
    for (const test::SourceFile &file : files) {
        if (!writers.contains(file.relative))
            continue;
        for (const NameWrite &write : textWrites(file.text)) {
            const std::string id = file.relative + " " + write.key;
            if (reviewed.contains(id))
                reviewedSeen.insert(id);
            else
                found.insert(id + " = " + write.value);
        }
    }
    EXPECT_EQ(found, std::set<std::string> {});
    // An entry the code no longer writes goes from the list.
    EXPECT_EQ(reviewedSeen, reviewed);
}

} // namespace
} // namespace quarnvel
