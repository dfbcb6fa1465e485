/*
 * Checks the rules makePlan applies before it issues a plan. A case puts an item on disk,
 * fingerprints it as a scan would, sometimes alters the entry or the disk afterwards, and compares
 * the outcome with the exact sentence expected. Matching the whole sentence shows which rule
 * refused, not just that one did. Nothing is moved here: the tests stop at the plan.
 */
#include "AnalyzeDisposalFixture.h"
#include "analyze/engine/AnalyzeWalk.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace quarnvel::test {
namespace {

constexpr const char *personal
    = "Personal security, account configuration and persistent application state are preserved.";
constexpr const char *notMovable = "Top-level, system, protected, linked or foreign-owned items cannot be moved by "
                                   "Analyze.";
constexpr const char *unread = "Analyze couldn't read this item during the scan. Scan again, then try again.";
constexpr const char *identity = "Item identity, ownership, parent or locked state changed after review.";
constexpr const char *bundleInside = "Folders containing applications need a separate Apps review.";
// Given when the search for bundles can't reach the bottom of a folder: a bundle 31 folders down
// is still found and gets bundleInside, one 32 down gets this.
constexpr const char *tooLarge = "This folder is too large for Quarnvel to check for apps inside. To remove it, drag "
                                 "it to the Trash in the file manager.";

// Puts leaf below depth numbered folders: nested("top", 2, "x") gives top/d0/d1/x.
std::string nested(const std::string &top, int depth, const std::string &leaf)
{
    std::string path = top;
    for (int level = 0; level < depth; ++level)
        path += "/d" + std::to_string(level);
    return path + "/" + leaf;
}

TEST(AnalyzeTrashValidation, PlansOnlyWhatEveryRuleAllows)
{
    struct Case {
        const char *name;
        std::string relative; // below the home; created as a file unless it ends in "/"
        // Two values are special: "." stands for the home itself and "=applications" for the
        // configured applications folder.
        std::string entry; // the entry planned, below the home (defaults to relative)
        // Applied after the entry is fingerprinted, so the entry then disagrees with the disk.
        std::function<void(AnalyzeEntry &)> change;
        std::string expected; // "" when a plan is issued
    };
    DisposalFixture home;
    // Set before any service is made, and matched to paths that cases below create:
    // tools/bin/editor and quarnvel/lib/core.so.
    home.running = {FileUrl::file(home.inHome("tools/bin/editor"))};
    home.self = FileUrl::directory(home.inHome("quarnvel"));
    // The cases share one home, so items pile up: by the time the home itself is planned, it holds
    // the .ssh and Library folders of earlier cases.
    const Case cases[] = {
        {"plain file", "notes.txt", "", {}, ""},
        {"plain folder", "build/out.o", "build", {}, ""},
        {"ssh key", ".ssh/id_ed25519", "", {}, personal},
        {"folder holding the keychains", "Library/Keychains/login.db", "Library", {}, personal},
        {"below .config", ".config/app/settings.ini", "", {}, personal},
        {".local outside the Trash", ".local/state/log.txt", "", {}, personal},
        {".env", "project/.env", "", {}, personal},
        {".env.local", "project/.env.local", "", {}, personal},
        {".envrc passes", "project/.envrc", "", {}, ""},
        {"line break in the name", "bad\nname", "", {}, notMovable},
        {"id differs from the path", "other.txt", "", [](AnalyzeEntry &e) { e.id += "x"; }, notMovable},
        {"reviewed as a link", "link.txt", "", [](AnalyzeEntry &e) { e.isLink = true; }, notMovable},
        {"foreign owner", "theirs.txt", "", [](AnalyzeEntry &e) { e.fingerprint->ownerUID = *e.fingerprint->ownerUID + 1; },
            notMovable},
        {"world-writable", "open.txt", "", [](AnalyzeEntry &e) { e.fingerprint->mode |= S_IWOTH; }, notMovable},
        {"not read by the scan", "unseen.txt", "", [](AnalyzeEntry &e) { e.fingerprint.reset(); }, unread},
        {"home itself, which holds the keys", "x", ".", {}, personal},
        {"applications folder itself", "x", "=applications", {}, notMovable},
        {"Trash root", ".local/share/Trash/files/", "", {},
            "The Trash root itself is protected. Choose an individual item inside it."},
        {"Trash's listing folder", ".local/share/Trash/info/", "", {}, personal},
        {"running application inside", "tools/bin/editor", "tools", {},
            "An application in this path is running; no automatic quit was requested."},
        {"own application", "quarnvel/lib/core.so", "quarnvel", {}, "Analyze cannot move its own application."},
        {"inside a bundle", "Tool.App/Contents/Resources/x", "Tool.App/Contents", {},
            "Analyze does not move individual contents from an application."},
        {"bundle at depth 31", nested("deep31", 31, "Tool.app/"), "deep31", {}, bundleInside},
        {"bundle at depth 32", nested("deep32", 32, "Tool.app/"), "deep32", {}, tooLarge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.relative.ends_with("/"))
            home.folder(c.relative.substr(0, c.relative.size() - 1));
        else
            home.write(c.relative);
        const std::string relative = c.entry.empty() ? c.relative : c.entry;
        // The slash only marks a folder for this table, so the entry's path must not keep it.
        std::string path = withoutTrailingSlashes(home.inHome(relative));
        if (relative == ".")
            path = home.home();
        else if (relative == "=applications")
            path = home.configuration.applications().path;
        AnalyzeEntry entry = reviewedEntry(path);
        if (c.change)
            c.change(entry);
        AnalyzeTrashService service = home.service();
        // Uses the id after the change, so the lookup still finds the altered entry and the
        // refusal comes from the id not matching its path.
        const auto plan = service.makePlan(entry.id, resultOf({entry}));
        if (c.expected.empty()) {
            ASSERT_TRUE(plan.has_value()) << plan.error().message();
            // Every path allowed here lies outside the Trash, so the plan is a move.
            EXPECT_EQ(plan->disposition, AnalyzeTrashDisposition::moveToTrash);
        } else {
            ASSERT_FALSE(plan.has_value());
            EXPECT_EQ(plan.error().message(), c.expected);
        }
    }
}

// Another program adds a file to the folder while Analyze measures it: every child listed
// was measured as it is, so each can be moved.
TEST(AnalyzeTrashValidation, PlansEveryChildOfAFolderAnotherProgramChanged)
{
    DisposalFixture home;
    for (const char *name : {"a/file", "b/file", "c/file"})
        home.write(std::string("Busy/") + name);
    bool changed = false;
    AnalyzeWalk walk(home.configuration,
        [&](const AnalyzeScanProgress &) {
            // exchange returns the old value, so the file is added at the first progress report
            // and at no later one.
            if (!std::exchange(changed, true))
                home.write("Busy/added");
        },
        0, {}, {}, {});
    const auto result = walk.scan(AnalyzeLocation::folder(FileUrl::directory(home.inHome("Busy"))));
    ASSERT_TRUE(result.has_value());
    // Without a progress report nothing would have been added, and the plans below would prove
    // nothing.
    ASSERT_TRUE(changed);
    AnalyzeTrashService service = home.service();
    for (const char *name : {"a", "b", "c"}) {
        const auto plan = service.makePlan(home.inHome(std::string("Busy/") + name), *result);
        EXPECT_TRUE(plan.has_value()) << name << ": " << (plan ? "" : plan.error().message());
    }
}

TEST(AnalyzeTrashValidation, RefusesAPlanWhoseParentBecameWorldWritable)
{
    DisposalFixture home;
    home.write("shared/item.txt");
    // Fingerprinted before the mode changes. The chmod touches the parent, not the item, so the
    // item's own record still matches and the refusal comes from the parent.
    AnalyzeEntry entry = reviewedEntry(home.inHome("shared/item.txt"));
    ::chmod(home.inHome("shared").c_str(), 0777);
    AnalyzeTrashService service = home.service();
    const auto plan = service.makePlan(entry.id, resultOf({entry}));
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().message(), identity);
}

TEST(AnalyzeTrashValidation, ChoosesExactlyOneEntry)
{
    DisposalFixture home;
    home.write("a.txt");
    const AnalyzeEntry entry = reviewedEntry(home.inHome("a.txt"));
    AnalyzeTrashService service = home.service();
    // The id matches no entry in the first result and two in the second; both are refused, so a
    // duplicate isn't settled by taking the first.
    for (const AnalyzeScanResult &result : {resultOf({}), resultOf({entry, entry})}) {
        const auto plan = service.makePlan(entry.id, result);
        ASSERT_FALSE(plan.has_value());
        EXPECT_EQ(plan.error().message(), "Choose one entry from the current scan.");
    }
}

TEST(AnalyzeTrashValidation, ChecksApplicationBundlesByTheirIdentifier)
{
    struct Case {
        const char *name;
        // An absent file and an empty one are refused with different sentences, so a missing value
        // and an empty string mean different things here.
        std::optional<std::string> plist; // nothing: no Info.plist
        std::string expected;
    };
    const auto identified = [](const std::string &identifier) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" + identifier
            + "</string></dict></plist>";
    };
    // The identifier is compared without regard to case, so COM.APPLE is refused. Metadata that is
    // present but gives no identifier, empty or unparsable, falls under the same refusal. The
    // oversized file is one byte over 256 times 1,024.
    const Case cases[] = {
        {"third-party", identified("org.example.tool"), ""},
        {"Apple's own", identified("com.apple.Safari"), "Apple or unverified applications are protected."},
        {"upper-case Apple", identified("COM.APPLE"), "Apple or unverified applications are protected."},
        {"empty identifier", identified(""), "Apple or unverified applications are protected."},
        {"unparsable Info.plist", std::string("<?xml version=\"1.0\"?><plist><dict><key>"),
            "Apple or unverified applications are protected."},
        {"no Info.plist", std::nullopt, "Application identity could not be verified."},
        {"empty Info.plist", std::string(), "Application metadata is unsafe."},
        {"oversized Info.plist", std::string(262'145, ' '), "Application metadata is unsafe."},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DisposalFixture home;
        const std::string bundle = "Tool" + std::to_string(index++) + ".app";
        // Contents exists in every case, so without a plist just the file is missing.
        home.folder(bundle + "/Contents");
        if (c.plist)
            home.write(bundle + "/Contents/Info.plist", *c.plist);
        const AnalyzeEntry entry = reviewedEntry(home.inHome(bundle));
        AnalyzeTrashService service = home.service();
        const auto plan = service.makePlan(entry.id, resultOf({entry}));
        if (c.expected.empty()) {
            EXPECT_TRUE(plan.has_value()) << plan.error().message();
        } else {
            ASSERT_FALSE(plan.has_value());
            EXPECT_EQ(plan.error().message(), c.expected);
        }
    }
}

TEST(AnalyzeTrashValidation, RefusesTestHooksOutsideAFixture)
{
    TemporaryFolder folder;
    folder.makeFolder("home");
    folder.writeFile("home/a.txt", "a");
    // Filled in by hand rather than taken from AnalyzeFixture, which is what leaves this
    // configuration outside a fixture.
    AnalyzeScanConfiguration::Fields fields;
    fields.home = FileUrl::directory(folder / "home");
    fields.applications = FileUrl::directory(folder / "apps");
    fields.library = FileUrl::directory(folder / "library");
    fields.uid = ::getuid();
    // The hook does nothing, and its presence is enough: with a configuration built by hand over a
    // plain temporary folder, the service refuses it. The refusal shows at makePlan, as the
    // constructor returns normally.
    AnalyzeTrashService service(AnalyzeScanConfiguration(fields), {}, std::nullopt,
        []() -> std::expected<void, AnalyzeError> { return {}; });
    const AnalyzeEntry entry = reviewedEntry(folder / "home/a.txt");
    const auto plan = service.makePlan(entry.id, resultOf({entry}));
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().message(), "Permanent-deletion test hooks require a contained Analyze fixture.");
}

} // namespace
} // namespace quarnvel::test
