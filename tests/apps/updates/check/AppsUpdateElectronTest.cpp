/*
 * Follows an Electron app's update data from the updater file in its bundle to a release. A small
 * line reader extracts top-level scalars, from which the feed address is built for a GitHub or
 * generic provider. The release file found at that address is then parsed for version, download
 * and notes, with relative paths resolved against the feed. Having no feed is a normal, empty
 * result, separate from an error.
 */
#include "apps/updates/check/AppsUpdateHosts.h"
#include "apps/updates/check/AppsUpdateParsing.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

using Scalars = std::map<std::string, std::string>;

TEST(AppsUpdateElectronTest, ScalarSubset)
{
    struct Case {
        const char *name;
        std::string text;
        Scalars scalars;
    };
    // A line splits at its first colon, so the address a:b keeps its second one. Both layers of
    // quotes come off "'viewer'". A quoted empty value is stored as empty, but a bare key, a
    // comment alone, and the block markers | and > store nothing. Lines starting with a space or
    // tab are skipped. A \n that follows \r does not end a line, so the rest of the text becomes
    // part of the first value.
    const Case cases[] = {
        {"quotes", "provider: \"github\"\nowner: 'acme'\nrepo: \"'viewer'\"\nempty: \"\"\n",
            {{"provider", "github"}, {"owner", "acme"}, {"repo", "viewer"}, {"empty", ""}}},
        {"comments kept after a value", "version: 1.2.3 # latest\n# note: no\nkey: # only a comment\n",
            {{"version", "1.2.3 # latest"}, {"# note", "no"}}},
        {"block scalars and nesting",
            "releaseNotes: |\n  line one\nfiles:\n  - url: Viewer.zip\n\tsha: x\npath: Viewer.zip\nnotes: >\n",
            {{"path", "Viewer.zip"}}},
        {"key kept as written, value trimmed", "Path :\t\u00a0a b \u2003\nurl: https://x.example/a:b\n",
            {{"Path ", "a b"}, {"url", "https://x.example/a:b"}}},
        {"later line wins", "version: 1\nversion: 2\nno colon here\n", {{"version", "2"}}},
        {"CRLF lines are one line", "version: 1.0\r\npath: a.zip\r\n", {{"version", "1.0\r\npath: a.zip\r\n"}}},
        {"CR lines are one line", "version: 1.0\rpath: a.zip\r", {{"version", "1.0\rpath: a.zip\r"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppsUpdateParsing::yamlScalars(c.text), c.scalars) << c.name;
}

TEST(AppsUpdateElectronTest, GitHubSegments)
{
    struct Case {
        std::string segment;
        bool safe;
    };
    // A segment becomes one part of a URL path, so characters that would split, escape or end it
    // are refused, as are the relative names "." and "..". Three dots have no such meaning and
    // pass. The longest accepted length shown is 100.
    const Case cases[] = {
        {"acme", true}, {"Acme_Tools-2.0", true}, {"...", true}, {std::string(100, 'a'), true},
        {std::string(101, 'a'), false}, {"", false}, {".", false}, {"..", false}, {"a/b", false}, {"a%2F", false},
        {"a b", false}, {"caf\u00e9", false}, {"a?b", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppsUpdateParsing::safeGitHubSegment(c.segment), c.safe) << c.segment;
}

TEST(AppsUpdateElectronTest, FeedFromTheBundle)
{
    TemporaryFolder folder;
    const std::string host = AppsUpdateHosts::production().codeHosting;
    // The result has two layers: an error, or an optional address that is empty when the bundle
    // names no usable feed. Tests must check both before dereferencing twice.
    const auto feedOf = [&](const std::string &bundle) { return AppsUpdateParsing::electronFeed(folder / bundle, host); };
    const auto write = [&](const std::string &bundle, const std::string &yaml) {
        folder.writeFile(bundle + "/Contents/Resources/app-update.yml", yaml);
    };

    write("GitHub.app", "provider: github\nowner: acme\nrepo: 'viewer'\n");
    const auto github = feedOf("GitHub.app");
    ASSERT_TRUE(github && *github);
    EXPECT_EQ((*github)->text(), "https://" + host + "/acme/viewer/releases/latest/download/latest-mac.yml");

    write("Generic.app", "provider: generic\nurl: https://updates.example.com/viewer/\n");
    const auto generic = feedOf("Generic.app");
    ASSERT_TRUE(generic && *generic);
    EXPECT_EQ((*generic)->text(), "https://updates.example.com/viewer/latest-mac.yml");
    // The file name goes onto the path and the query stays behind it: viewer?channel=1 becomes
    // viewer/latest-mac.yml?channel=1.
    write("GenericNoSlash.app", "provider: generic\nurl: https://updates.example.com/viewer?channel=1\n");
    const auto noSlash = feedOf("GenericNoSlash.app");
    ASSERT_TRUE(noSlash && *noSlash);
    EXPECT_EQ((*noSlash)->text(), "https://updates.example.com/viewer/latest-mac.yml?channel=1");

    // The folder's escapes stay as they are.
    write("Escaped.app", "provider: generic\nurl: https://updates.example.com/my%20viewer\n");
    const auto escaped = feedOf("Escaped.app");
    ASSERT_TRUE(escaped && *escaped);
    EXPECT_EQ((*escaped)->text(), "https://updates.example.com/my%20viewer/latest-mac.yml");

    // A generic provider with an unacceptable address is an error, not an absent feed.
    write("Insecure.app", "provider: generic\nurl: http://updates.example.com/\n");
    EXPECT_EQ(feedOf("Insecure.app").error(),
        AppsUpdateFailure(AppsUpdateError::refused("The update source must be a public HTTPS URL.")));

    // The byte \xe9 before a line break is not valid UTF-8, so the whole file is refused. The
    // accented owner in the table below is valid UTF-8 and merely yields no feed.
    write("BadUtf8.app", "provider: generic\nurl: caf\xe9\n");
    EXPECT_EQ(feedOf("BadUtf8.app").error(),
        AppsUpdateFailure(AppsUpdateError::invalid("The Electron updater metadata is invalid.")));

    // Each of these files is readable but gives no feed: an owner or repo that fails the segment
    // rules, a missing field, another provider, or no content.
    const std::pair<const char *, std::string> nothing[] = {
        {"SlashOwner.app", "provider: github\nowner: ac/me\nrepo: viewer\n"},
        {"PercentOwner.app", "provider: github\nowner: ac%me\nrepo: viewer\n"},
        {"BlankOwner.app", "provider: github\nowner: \"ac me\"\nrepo: viewer\n"},
        {"LetterOwner.app", "provider: github\nowner: acm\u00e9\nrepo: viewer\n"},
        {"LongOwner.app", "provider: github\nowner: " + std::string(101, 'a') + "\nrepo: viewer\n"},
        {"DotDotRepo.app", "provider: github\nowner: acme\nrepo: ..\n"},
        {"NoRepo.app", "provider: github\nowner: acme\n"},
        {"Other.app", "provider: s3\nbucket: x\n"},
        {"GenericNoURL.app", "provider: generic\n"},
        {"Empty.app", ""},
    };
    for (const auto &[bundle, yaml] : nothing) {
        write(bundle, yaml);
        const auto feed = feedOf(bundle);
        ASSERT_TRUE(feed) << bundle << ": " << feed.error().message();
        EXPECT_FALSE(*feed) << bundle;
    }

    // No updater file, or Resources being a file: not an Electron updater app.
    folder.makeFolder("Plain.app/Contents/Resources");
    folder.writeFile("FileResources.app/Contents/Resources", "");
    for (const char *bundle : {"Plain.app", "FileResources.app", "Missing.app"}) {
        const auto feed = feedOf(bundle);
        ASSERT_TRUE(feed) << bundle;
        EXPECT_FALSE(*feed) << bundle;
    }

    // The reader's refusals pass through.
    folder.writeFile("elsewhere.yml", "provider: github\nowner: acme\nrepo: viewer\n");
    folder.makeFolder("Linked.app/Contents/Resources");
    folder.makeSymlink(folder / "elsewhere.yml", "Linked.app/Contents/Resources/app-update.yml");
    // The padding alone is 200 × 1024 = 204,800 bytes. The reader refuses the file for its size,
    // although the line before the padding is well formed.
    write("Large.app", "provider: github\n" + std::string(200 * 1024, '#'));
    for (const char *bundle : {"Linked.app", "Large.app"}) {
        const auto feed = feedOf(bundle);
        ASSERT_FALSE(feed) << bundle;
        EXPECT_TRUE(feed.error().apps()) << bundle;
    }
}

TEST(AppsUpdateElectronTest, ReleaseFile)
{
    const AppsUpdateURL feed = *AppsUpdateURL::parse("https://updates.example.com/viewer/latest-mac.yml");
    const AppsUpdateFailure invalid = AppsUpdateError::invalid("The Electron release feed is invalid.");
    // In turn: no version, one of 257 characters, an empty one, an invalid UTF-8 byte, and a block
    // scalar, which the line reader does not store. Each one fails the whole release.
    for (const std::string &bytes : {std::string("path: a.zip\n"), "version: " + std::string(257, '1') + "\n", std::string("version: \"\"\n"),
             std::string("version: 1.0\xff\n"), std::string("version: |\n  1.0\n")})
        EXPECT_EQ(AppsUpdateParsing::electronRelease(bytes, feed).error(), invalid) << bytes;

    const auto release = AppsUpdateParsing::electronRelease(
        "version: 2.0.1\nfiles:\n  - url: Other.zip\npath: Viewer-2.0.1-mac.zip\nreleaseNotes: 'Faster.'\n", feed);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, "2.0.1");
    ASSERT_TRUE(release->downloadURL);
    // The path is relative to the feed's folder, /viewer/. Other.zip is not chosen because its
    // line is indented and therefore skipped.
    EXPECT_EQ(release->downloadURL->text(), "https://updates.example.com/viewer/Viewer-2.0.1-mac.zip");
    EXPECT_EQ(release->notes, "Faster.");

    struct Case {
        const char *path;
        std::optional<std::string> download;
    };
    // A download that is insecure, local or malformed is dropped, yet the release itself remains
    // valid. "../v.zip" climbs out of /viewer/ and lands at the root of the same host.
    const Case paths[] = {
        {"https://cdn.example.com/v.zip", "https://cdn.example.com/v.zip"},
        {"../v.zip", "https://updates.example.com/v.zip"},
        {"http://cdn.example.com/v.zip", std::nullopt},
        {"https://localhost/v.zip", std::nullopt},
        {"https://exa mple.com/v.zip", std::nullopt},
    };
    for (const Case &c : paths) {
        const auto resolved = AppsUpdateParsing::electronRelease("version: 2.0\npath: " + std::string(c.path), feed);
        ASSERT_TRUE(resolved) << c.path;
        EXPECT_EQ(resolved->downloadURL ? std::optional(resolved->downloadURL->text()) : std::nullopt, c.download)
            << c.path;
    }

    // Block notes are left out rather than stored as "|", and the version still makes this a valid
    // release.
    const auto blockNotes = AppsUpdateParsing::electronRelease("version: 2.0\nreleaseNotes: |\n  Faster.\n", feed);
    ASSERT_TRUE(blockNotes);
    EXPECT_FALSE(blockNotes->notes);
}

} // namespace
} // namespace quarnvel::test
