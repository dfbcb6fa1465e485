#include "support/SourceFiles.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace quarnvel {
namespace {

// A file name is bytes, and a JSON string must be UTF-8: a name written as plain text throws
// (nlohmann::json's dump), fails the document (JsonTextWriter) or loses bytes. This reads
// every JSON write in src/ whose key says it may hold a name, a path or a sentence naming
// one, and asks that its value goes through a byte-safe form, or is one reviewed below.
TEST(JsonNameWrites, EveryNameReachesJsonThroughAByteSafeForm)
{
    // Values that keep every byte: the shared name form of the journals and caches, the System
    // Data wire's text form, a file URL (percent-encoded), Base64 or hexadecimal bytes, a
    // generated identifier's text.
    const std::regex byteSafe(R"(setFileName|putWireText|FileUrl|\.url\.text\(\)|base64Encode|hex\(|percentEncoded|)"
                              R"(withEscapedBytes|id\.toString\(\))");
    const std::regex nameKey(
        R"(\w*(?:[Pp]ath|[Nn]ame|[Uu]rl|URL|[Rr]ollout|[Ii]ndex)s?|original|trashed|message|error|detail|root|id)");
    // [key] = value;   {"key", value}   member("key", value)   key("key"); value
    const std::regex write(
        R"re(\["(\w+)"\]\s*=\s*([^;]+);|\{"(\w+)",\s*([^{}]+?)\}|member\("(\w+)",\s*([^;]+)\);|key\("(\w+)"\);\s*([^;]+);)re");
    // Reviewed writes, by file and key: none of them can hold bytes that are not UTF-8.
    const std::set<std::string> reviewed {
        // Written by hand beside relativePathBytes, which holds the bytes of any other name.
        "src/platform/fs/FileRecord.cpp relativePath",
        // Each element is written through putWireText.
        "src/clean/system/CleanSystemSnapshot.cpp heldOpenPaths",
        // The account's name from the password database, checked by the policy's validation.
        "src/clean/system/CleanSystemHelperPolicy.cpp username",
        // Counts and flags, not names.
        "src/analyze/engine/AnalyzeModelJson.cpp skippedPaths",
        "src/analyze/engine/AnalyzeModelJson.cpp rejectedPaths",
        "src/analyze/engine/AnalyzeModelJson.cpp returnedPaths",
        "src/desktoptools/helper/DesktopToolsReceipt.cpp index",
        // Sentences of the program itself (errors of the sensor layer, issue texts), written
        // with replacement characters where bytes are odd.
        "src/analyze/engine/AnalyzeModelJson.cpp message",
        "src/desktoptools/helper/DesktopToolsReceipt.cpp detail",
        "src/desktoptools/helper/DesktopToolsReceipt.cpp message",
        // An application whose path or names are not UTF-8 is left out of the cache
        // (isStorable); it shows again at the next scan.
        "src/apps/inventory/AppsInventoryCache.cpp id",
        "src/apps/inventory/AppsInventoryCache.cpp displayName",
        "src/apps/inventory/AppsInventoryCache.cpp searchNames",
        // Refused as a whole by JsonTextWriter when not UTF-8: the removal stops before any
        // move, nothing is lost.
        "src/aitools/engine/AIToolCodexRecovery.cpp originalIndex",
        "src/aitools/engine/AIToolCodexRecovery.cpp originalRollout",
    };
    std::set<std::string> found;
    std::set<std::string> reviewedSeen;
    for (const test::SourceFile &file : test::sourceFiles(QUARNVEL_SOURCE_DIR)) {
        const std::string &text = file.text;
        if (text.find("nlohmann/json.hpp") == std::string::npos && text.find("JsonTextWriter.h") == std::string::npos)
            continue;
        const std::string &relative = file.relative;
        for (std::sregex_iterator match(text.begin(), text.end(), write), end; match != end; ++match) {
            int group = 1;
            while (!(*match)[group].matched)
                group += 2;
            const std::string key = (*match)[group];
            const std::string value = (*match)[group + 1];
            if (!std::regex_match(key, nameKey) || std::regex_search(value, byteSafe))
                continue;
            const std::string id = relative + " " + key;
            if (reviewed.contains(id))
                reviewedSeen.insert(id);
            else
                found.insert(id + " = " + value);
        }
    }
    EXPECT_EQ(found, std::set<std::string> {});
    // An entry the code no longer writes goes from the list.
    EXPECT_EQ(reviewedSeen, reviewed);
}

} // namespace
} // namespace quarnvel
