/*
 * Tests the checks a downloaded app must pass before it replaces the installed one: file digest,
 * links and tree limits, processor support, version, signing identity, and the snapshot comparison
 * around a rename. The larger tests are tables: a case gets a fresh fixture, changes one property
 * of a bundle, calls an AppsUpdateInstaller function and compares the text that failure() returns.
 * Comparing whole messages shows which check refused, so a case cannot succeed because an
 * unrelated check stopped it first. The helpers build header bytes and a signature checker whose
 * team answer depends on the path it is asked about.
 */
#include "apps/updates/check/AppsUpdateCheckFixture.h"
#include "apps/updates/check/AppsUpdateInstaller.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdatePlan.h"
#include "apps/updates/install/AppsUpdateMachO.h"
#include "foundation/Sha256.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

const std::string outside = "The update contains a link outside its app.";
const std::string identity = "The downloaded app has a different identity or no comparable installed version.";

// Step i takes the value's bytes from the most significant down and places them from the front for
// big-endian, from the back for little-endian. Thus 0xFEEDFACF becomes FE ED FA CF or CF FA ED FE,
// whatever the byte order of the host.
std::string word(std::uint32_t value, bool big)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[big ? i : 3 - i] = static_cast<char>((value >> (8 * (3 - i))) & 0xFF);
    return bytes;
}

// A universal header of 20-byte entries naming these processors.
std::string universal(const std::vector<std::uint32_t> &types)
{
    // The count is taken from the list, so header and length agree: two processors give 8 + 2 × 20
    // = 48 bytes. A case that needs a mismatch cuts the string afterwards.
    std::string bytes = word(0xCAFEBABE, true) + word(static_cast<std::uint32_t>(types.size()), true);
    for (const auto type : types)
        bytes += word(type, true) + std::string(16, '\0');
    return bytes;
}

// Little-endian 64-bit header with zeros after the processor type: 4 + 4 + 24 = 32 bytes.
std::string thin(std::uint32_t type)
{
    return word(0xFEEDFACF, false) + word(type, false) + std::string(24, '\0');
}

// Turns success into the text "passes", so a table can hold both outcomes in one expected string.
std::string failure(const AppsUpdateResult<void> &result)
{
    return result ? std::string("passes") : result.error().message();
}

// A verifier that finds every bundle signed by one team under one identifier, unless told otherwise.
CodeSignatureChecker signedBy(std::function<std::optional<std::string>(const std::string &)> team)
{
    // Validation, identifier and requirement give the same good answer for any path. The team
    // callback alone varies, and since it receives the path, a test can put the installed app and
    // the candidate in different teams.
    CodeSignatureChecker checker;
    checker.validate = [](const std::string &) -> std::expected<void, CodeSignatureFailure> { return {}; };
    checker.signingIdentifier = [](const std::string &) { return std::optional<std::string>("com.example.viewer"); };
    checker.designatedRequirement = [](const std::string &) { return std::optional<std::string>("anchor team"); };
    checker.validateRequirement
        = [](const std::string &, const std::string &) -> std::expected<void, CodeSignatureFailure> { return {}; };
    checker.teamIdentifier = std::move(team);
    return checker;
}

TEST(AppsUpdateVerificationTest, DigestsTheWholeFileWithoutFollowingLinks)
{
    AppsFixture fixture;
    // 3 MiB plus 17 bytes, so a digest that reads in power-of-two blocks must also handle a short
    // last one.
    const std::string big(3 * (1 << 20) + 17, 'q');
    fixture.writeFile("empty", "");
    fixture.writeFile("big", big);
    fixture.makeSymlink("big", "link");
    EXPECT_EQ(AppsUpdateInstaller::sha256(fixture / "empty").value(),
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(AppsUpdateInstaller::sha256(fixture / "big").value(), sha256Hex(big));
    // The link leads to a file that was digested without error just above, so this refusal is
    // about the link itself.
    EXPECT_EQ(
        AppsUpdateInstaller::sha256(fixture / "link").error().message(), "Could not verify the downloaded update.");
    // Stopping before the call keeps the outcome independent of timing.
    std::stop_source stop;
    stop.request_stop();
    const auto cancelled = AppsUpdateInstaller::sha256(fixture / "big", stop.get_token());
    ASSERT_TRUE(!cancelled && cancelled.error().apps());
    EXPECT_TRUE(cancelled.error().apps()->isCancelled());
}

TEST(AppsUpdateVerificationTest, AcceptsOnlyTreesWhoseLinksStayInsideTheBundle)
{
    // shape alters a bundle that already exists as A.app, and limit is the number of entries
    // validateLinks may count.
    struct Case {
        std::string name;
        std::function<void(const AppsFixture &)> shape;
        std::int64_t limit;
        std::string expected;
    };
    // 127 folder names. With "d" appended a case reaches 128 levels below A.app, which pass, and
    // with "d/d" 129, which do not.
    const std::string deep = [] {
        std::string path;
        for (int i = 0; i < 127; ++i)
            path += "d/";
        return path;
    }();
    // What counts is where a link leads, not whether something is there: "../x" at the top of the
    // bundle steps out of A.app and is refused, while the dangling "Contents/none" passes. The two
    // entry limit cases use the bundle exactly as makeBundle leaves it. Limit 4 passes and 3 does
    // not, so the limit is inclusive, and a change to what makeBundle creates shifts both numbers.
    const Case cases[] = {
        {"a framework's current version",
            [](const AppsFixture &f) {
                // From Frameworks/A, "../../Resources" climbs to Contents, so the link goes up
                // twice and still stays inside the bundle.
                f.makeFolder("A.app/Contents/Resources");
                f.makeFolder("A.app/Contents/Frameworks/A");
                f.makeSymlink("../../Resources", "A.app/Contents/Frameworks/A/Current");
            },
            100, "passes"},
        {"up from the top", [](const AppsFixture &f) { f.makeSymlink("../x", "A.app/x"); }, 100, outside},
        {"absolute", [](const AppsFixture &f) { f.makeSymlink("/Applications", "A.app/Contents/x"); }, 100, outside},
        {"a dangling link inside", [](const AppsFixture &f) { f.makeSymlink("Contents/none", "A.app/x"); }, 100,
            "passes"},
        {"a 4,095-byte target",
            [](const AppsFixture &f) {
                std::string target;
                // Two bytes at a time, the loop stops at 4,094, and the "b" below makes 4,095.
                // With its terminating zero that fills the 4,096 bytes Linux allows for a path,
                // and the short "a/" parts keep each name within its own limit.
                while (target.size() < 4093)
                    target += "a/";
                target += target.size() == 4093 ? "ab" : "b";
                f.makeSymlink(target.substr(0, 4095), "A.app/x");
            },
            100, "passes"},
        {"a chain through another link",
            [](const AppsFixture &f) {
                // Here d is A.app itself, so "d/.." is the folder around the bundle and x lies
                // outside. Cancelling "d/.." as text would give A.app/x and miss the escape, so
                // links have to be resolved step by step.
                f.makeSymlink(".", "A.app/d");
                f.makeSymlink("d/../x", "A.app/e");
            },
            100, outside},
        {"a chain that stays inside",
            [](const AppsFixture &f) {
                // The same target as in the case above, but d now leads to Contents, so "d/.." is
                // A.app and x stays inside.
                f.makeSymlink("Contents", "A.app/d");
                f.makeSymlink("d/../x", "A.app/e");
            },
            100, "passes"},
        {"a link loop",
            [](const AppsFixture &f) {
                // Each link leads to the other, so resolving them has to end in a refusal rather
                // than go on forever.
                f.makeSymlink("b", "A.app/a");
                f.makeSymlink("a", "A.app/b");
            },
            100, "The update contains an invalid symbolic link."},
        {"a second hard link",
            [](const AppsFixture &f) {
                // The second name lies outside A.app, where a write through it would change the
                // bundle's file. A failed ASSERT in a shape returns from the lambda alone; the
                // loop still goes on to validateLinks.
                ASSERT_EQ(::link((f / "A.app/Contents/Info.plist").c_str(), (f / "other").c_str()), 0);
            },
            100, "The update contains an externally shared hard link."},
        {"a pipe", [](const AppsFixture &f) { ASSERT_EQ(::mkfifo((f / "A.app/pipe").c_str(), 0600), 0); }, 100,
            "The update contains unsupported filesystem entries."},
        {"exactly the entry limit", [](const AppsFixture &) {}, 4, "passes"},
        {"one entry over the limit", [](const AppsFixture &) {}, 3, "The update exceeds its file limit."},
        {"a link whose resolution is too long to look up",
            [](const AppsFixture &f) {
                // Made through descriptors: the whole path is longer than a path may be.
                const std::string name(200, 'd');
                // Twenty names of 200 bytes with their slashes make 4,020 bytes below A.app. The
                // link in the deepest folder adds another 203, which exceeds the 4,096 of a Linux
                // path, although its own target is just 202 bytes. Depth 20 and limit 1000 keep
                // the other refusals out of the way.
                int dir = ::open((f / "A.app").c_str(), O_RDONLY | O_DIRECTORY);
                ASSERT_GE(dir, 0);
                for (int i = 0; i < 20; ++i) {
                    ASSERT_EQ(::mkdirat(dir, name.c_str(), 0700), 0);
                    // openat works relative to dir, so the old descriptor can be closed only once
                    // the next folder is open.
                    const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY);
                    ::close(dir);
                    ASSERT_GE(dir = next, 0);
                }
                EXPECT_EQ(::symlinkat((name + "/x").c_str(), dir, "e"), 0);
                ::close(dir);
            },
            1000, "The update contains an invalid symbolic link."},
        {"128 levels", [&](const AppsFixture &f) { f.makeFolder("A.app/" + deep + "d"); }, 1000, "passes"},
        {"129 levels", [&](const AppsFixture &f) { f.makeFolder("A.app/" + deep + "d/d"); }, 1000,
            "The update is too deeply nested."},
    };
    for (const Case &c : cases) {
        // Several shapes create the same names, such as A.app/x, and would collide in a shared
        // fixture.
        AppsFixture fixture;
        fixture.makeBundle("A.app", "com.example.viewer");
        c.shape(fixture);
        EXPECT_EQ(failure(AppsUpdateInstaller::validateLinks(fixture / "A.app", c.limit)), c.expected) << c.name;
    }
}

TEST(AppsUpdateVerificationTest, ReadsTheProcessorsOfMachOHeaders)
{
    // architecture is the processor asked about, passed in as text, so the results do not depend
    // on the machine running the test.
    struct Case {
        std::string name;
        std::string executable;
        std::string architecture;
        std::string expected;
    };
    // The big-endian row is 8 bytes, magic and processor type, and passes; seven bytes are too
    // few. An unknown magic of sufficient length is reported as an unsupported architecture, not
    // as a missing header. Cutting the one-entry header from 28 to 20 bytes leaves the processor
    // type readable but the entry incomplete, which is refused. The 65 entries are complete and
    // name the requested processor, so their number alone is the reason for refusal.
    const Case cases[] = {
        {"universal on arm64", universal({machOX86_64, machOArm64}), "arm64", "passes"},
        {"universal on x86_64", universal({machOX86_64, machOArm64}), "x86_64", "passes"},
        {"x86_64 only on arm64", thin(machOX86_64), "arm64", "The update does not support this computer’s architecture."},
        {"big-endian arm64", word(0xFEEDFACF, true) + word(machOArm64, true), "arm64", "passes"},
        {"seven bytes", std::string(7, '\xCF'), "arm64", "The update executable has no supported Mach-O header."},
        {"another magic", std::string(64, 'x'), "arm64", "The update does not support this computer’s architecture."},
        {"no entries", universal({}), "arm64", "The universal update executable header is invalid."},
        {"entries cut short", universal({machOArm64}).substr(0, 20), "arm64",
            "The universal update executable header is invalid."},
        {"65 entries", universal(std::vector<std::uint32_t>(65, machOArm64)), "arm64",
            "The universal update executable header is invalid."},
    };
    for (const Case &c : cases) {
        AppsFixture fixture;
        fixture.makeBundle("A.app", {{"CFBundleExecutable", "main"}});
        fixture.writeFile("A.app/Contents/MacOS/main", c.executable, 0755);
        // The dictionary comes from the bundle's own Info.plist here, so the executable's name
        // takes the route through the parser.
        const auto info = AppsUpdateParsing::info(fixture / "A.app").value();
        EXPECT_EQ(failure(AppsUpdateInstaller::verifyArchitecture(fixture / "A.app", info, c.architecture)), c.expected)
            << c.name;
    }

    AppsFixture fixture;
    fixture.makeBundle("A.app", {{"CFBundleExecutable", "main"}});
    // The header suits arm64, but mode 0644 has no execute bit, so the file's mode is what gets
    // refused.
    fixture.writeFile("A.app/Contents/MacOS/main", thin(machOArm64), 0644);
    fixture.makeSymlink("main", "A.app/Contents/MacOS/link");
    // Takes the dictionary directly, so names can be tried without rewriting the bundle's
    // Info.plist.
    const auto verify = [&](PlistValue::Dictionary info) {
        return failure(AppsUpdateInstaller::verifyArchitecture(fixture / "A.app", info, "arm64"));
    };
    EXPECT_EQ(verify({{"CFBundleExecutable", "main"}}), "The update executable is not an executable regular file.");
    // link leads to the same non-executable file, yet the message differs: the link is refused
    // before the mode matters.
    EXPECT_EQ(verify({{"CFBundleExecutable", "link"}}), "The update executable could not be inspected.");
    // The name must be a plain file name inside MacOS. The last one has 256 bytes, one more than
    // common filesystems accept.
    for (const std::string &name : std::vector<std::string> {"", ".main", "a/b", std::string(256, 'm')})
        EXPECT_EQ(verify({{"CFBundleExecutable", name}}), "The update executable is missing or invalid.") << name;
    EXPECT_EQ(verify({}), "The update executable is missing or invalid.");
}

TEST(AppsUpdateVerificationTest, AcceptsOnlyANewerBuildOfTheSameApplication)
{
    // info is the candidate's Info.plist; change edits the plan for an installed version 1.0 just
    // before verification.
    struct Case {
        std::string name;
        PlistValue::Dictionary info;
        std::function<void(AppsUpdatePlan &)> change;
        std::string expected;
    };
    // Captures by value because the returned function runs after this call has ended. It writes
    // through entry.source, so the plan must already have a source.
    const auto sparkle = [](std::optional<std::string> installed, std::optional<std::string> offered) {
        return [=](AppsUpdatePlan &plan) {
            plan.entry.source->kind = AppsUpdateSourceKind::sparkle;
            plan.entry.source->installedBuildVersion = installed;
            plan.entry.source->availableBuildVersion = offered;
        };
    };
    const auto none = [](AppsUpdatePlan &) {};
    const std::string id = "com.example.viewer";
    // Without a short version, CFBundleVersion is compared instead. An equal version is accepted
    // only when both the installed and the reviewed build are known and the candidate's build is
    // newer: installed 100, reviewed 101, candidate 101 passes. A newer version does not excuse an
    // old build: 2.0 with build 101 is refused when 102 was reviewed. The minimum system is
    // compared with 14.0.0, so 14.1 is refused, while one that cannot be read does not block the
    // update.
    const Case cases[] = {
        {"newer", {{"CFBundleIdentifier", id}, {"CFBundleShortVersionString", "2.0"}}, none, "passes"},
        {"only a build number", {{"CFBundleIdentifier", id}, {"CFBundleVersion", "2.0"}}, none, "passes"},
        {"another identifier", {{"CFBundleIdentifier", "com.example.other"}, {"CFBundleShortVersionString", "2.0"}},
            none, identity},
        {"an invalid identifier", {{"CFBundleIdentifier", "com example"}, {"CFBundleShortVersionString", "2.0"}}, none,
            identity},
        {"no version", {{"CFBundleIdentifier", id}}, none, identity},
        {"no installed version", {{"CFBundleIdentifier", id}, {"CFBundleShortVersionString", "2.0"}},
            [](AppsUpdatePlan &plan) { plan.entry.installedVersion.reset(); }, identity},
        {"the same version", {{"CFBundleIdentifier", id}, {"CFBundleShortVersionString", "1.0"}}, none,
            "The downloaded app is not newer than the installed version."},
        {"the same version, newer build, both builds known",
            {{"CFBundleIdentifier", id}, {"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", "101"}},
            sparkle("100", "101"), "passes"},
        {"the same version, newer build, installed build unknown",
            {{"CFBundleIdentifier", id}, {"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", "101"}},
            sparkle(std::nullopt, "101"), "The downloaded Sparkle build is not newer than the installed build."},
        {"the same version, newer build, no reviewed build",
            {{"CFBundleIdentifier", id}, {"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", "101"}},
            sparkle("100", std::nullopt), "The downloaded app is not newer than the installed version."},
        {"older than the reviewed build",
            {{"CFBundleIdentifier", id}, {"CFBundleShortVersionString", "2.0"}, {"CFBundleVersion", "101"}},
            sparkle("100", "102"),
            "The downloaded Sparkle build is older than the reviewed release or could not be verified."},
        {"a newer system",
            {{"CFBundleIdentifier", id}, {"CFBundleShortVersionString", "2.0"}, {"LSMinimumSystemVersion", "14.1"}},
            none, "The downloaded update requires a newer system version."},
        {"an unreadable minimum system",
            {{"CFBundleIdentifier", id}, {"CFBundleShortVersionString", "2.0"}, {"LSMinimumSystemVersion", ""}}, none,
            "passes"},
    };
    for (const Case &c : cases) {
        AppsFixture fixture;
        fixture.makeBundle(
            "Applications/Viewer.app", {{"CFBundleIdentifier", id}, {"CFBundleShortVersionString", "1.0"}});
        fixture.makeBundle("Candidate.app", c.info);
        AppsUpdateInstaller installer;
        installer.configuration = fixture.configuration();
        installer.environment.systemVersion = "14.0.0";
        std::vector<std::string> hooked;
        // With this hook set, unsigned bundles can pass. The next test leaves it unset and meets
        // the signature refusal.
        installer.fixtureValidation = [&](const std::string &installed, const std::string &candidate) {
            hooked.push_back(installed + " " + candidate);
            return AppsUpdateResult<void> {};
        };
        AppsUpdatePlan plan;
        plan.entry.application = inventoried(fixture / "Applications/Viewer.app", installer.configuration);
        plan.entry.installedVersion = "1.0";
        // Must come before c.change, which may write through the source.
        plan.entry.source = AppsUpdateSource {};
        plan.entry.source->kind = AppsUpdateSourceKind::electron;
        c.change(plan);
        EXPECT_EQ(failure(installer.verifyCandidate(fixture / "Candidate.app", plan, std::nullopt)), c.expected)
            << c.name;
        // The hook must have run exactly once, with the installed path first and the candidate
        // second.
        if (c.expected == "passes") {
            EXPECT_EQ(hooked,
                std::vector<std::string> {(fixture / "Applications/Viewer.app") + " " + (fixture / "Candidate.app")})
                << c.name;
        }
    }
}

TEST(AppsUpdateVerificationTest, KeepsTheInstalledSigningIdentity)
{
    AppsFixture fixture;
    fixture.makeBundle("Applications/Viewer.app",
        {{"CFBundleIdentifier", "com.example.viewer"}, {"CFBundleShortVersionString", "1.0"}});
    fixture.makeBundle("Candidate.app",
        {{"CFBundleIdentifier", "com.example.viewer"}, {"CFBundleShortVersionString", "2.0"},
            {"CFBundleExecutable", "main"}});
    // No hook is set in this test, so the candidate carries an executable with an arm64 header.
    fixture.writeFile("Candidate.app/Contents/MacOS/main", universal({machOArm64}), 0755);
    const std::string installed = fixture / "Applications/Viewer.app";
    const std::string candidate = fixture / "Candidate.app";
    AppsUpdateInstaller installer;
    installer.configuration = fixture.configuration();
    AppsUpdatePlan plan;
    plan.entry.application = inventoried(installed, installer.configuration);
    plan.entry.installedVersion = "1.0";

    // Linux signs nothing: production refuses every direct install at the installed app.
    EXPECT_EQ(installer.signingPolicy(installed).error().message(),
        "The application’s code signature could not be verified: The code is not signed.");
    // With no policy given, verifyCandidate ends in the same refusal that signingPolicy gives for
    // the installed app.
    EXPECT_EQ(failure(installer.verifyCandidate(candidate, plan, std::nullopt)),
        "The application’s code signature could not be verified: The code is not signed.");

    // The installer uses the checker configured at the time of the call, so replacing it between
    // calls is enough to change the outcome.
    installer.configuration.environment.codeSignatures
        = signedBy([](const std::string &) { return std::optional<std::string>("TEAM1"); });
    EXPECT_EQ(failure(installer.verifyCandidate(candidate, plan, std::nullopt)), "passes");
    // Kept for the calls below, as a policy taken before the signatures change.
    const auto policy = installer.signingPolicy(installed).value();
    EXPECT_EQ(policy.teamIdentifier, "TEAM1");
    EXPECT_EQ(failure(installer.verifyCandidate(candidate, plan, policy)), "passes");

    // The requirement check still succeeds for both apps; the team differs only for the candidate,
    // so the team alone must cause the refusal.
    installer.configuration.environment.codeSignatures = signedBy(
        [&](const std::string &path) { return std::optional<std::string>(path == installed ? "TEAM1" : "TEAM2"); });
    EXPECT_EQ(failure(installer.verifyCandidate(candidate, plan, policy)),
        "The update’s signing identity does not match the installed app.");

    installer.configuration.environment.codeSignatures
        = signedBy([](const std::string &) { return std::optional<std::string>(""); });
    // Not the message of the unsigned case: validation succeeds here, and what fails is keeping an
    // identity to compare with later.
    EXPECT_EQ(installer.signingPolicy(installed).error().message(),
        "The installed app’s signing identity could not be retained for verification.");
}

TEST(AppsUpdateVerificationTest, RecognisesARenamedTree)
{
    AppsFileRecord root {.relativePath = "", .inode = 1, .mode = 040755, .changeSeconds = 5};
    AppsFileRecord child {.relativePath = "Contents", .inode = 2, .mode = 040755, .changeSeconds = 5};
    // The cases below rely on this order: records[0] is the root, records[1] its child.
    const AppsSnapshot before {{root, child}, true};
    // Changes a copy, so a case differs from before in nothing but its own edit.
    const auto with = [&](std::function<void(AppsSnapshot &)> change) {
        AppsSnapshot after = before;
        change(after);
        return AppsUpdateInstaller::sameRenamedSnapshot(before, after);
    };
    EXPECT_TRUE(with([](AppsSnapshot &) {}));
    // Renaming a folder may update its own change time, so both parts of it are ignored for the
    // root.
    EXPECT_TRUE(with([](AppsSnapshot &s) {
        s.records[0].changeNanoseconds = 9;
        s.records[0].changeSeconds = 6;
    }));
    // The completeness flag is not compared, so a caller that needs complete snapshots has to look
    // at it separately.
    EXPECT_TRUE(with([](AppsSnapshot &s) { s.isComplete = false; }));
    // A rename leaves the change times of the children alone, so one nanosecond there means that
    // something else touched the tree.
    EXPECT_FALSE(with([](AppsSnapshot &s) { s.records[1].changeNanoseconds = 1; }));
    EXPECT_FALSE(with([](AppsSnapshot &s) { s.records[0].modificationSeconds = 1; }));
    EXPECT_FALSE(with([](AppsSnapshot &s) { s.records[0].inode = 7; }));
    EXPECT_FALSE(with([](AppsSnapshot &s) { s.records.pop_back(); }));
    // Snapshots without records match, so no root record may be assumed.
    EXPECT_TRUE(AppsUpdateInstaller::sameRenamedSnapshot({}, {}));
}

} // namespace
} // namespace quarnvel::test
