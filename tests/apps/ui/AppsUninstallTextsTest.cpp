/*
 * Pins the wording and the counting that AppsUninstallTexts provides around uninstalling: the name
 * shown for an app, the button, the review, the progress text, the result lines and the summary
 * afterwards. Most tests loop over a table whose rows hold the input next to the expected string.
 * The counting test feeds a selection and the matching hand-built plan through two overloads of
 * counts and requires equal numbers, so that the button and the review title agree. In a plan, an
 * entry with an installer step counts as an app uninstalled and an entry without one as an item
 * moved to the Trash. Only the name test writes to disk, through its fixture.
 */
#include "apps/ui/AppsUninstallTexts.h"

#include "apps/inventory/AppsFixture.h"
#include "apps/inventory/AppsInstallers.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(AppsUninstallTextsTest, TwoCopiesOfOneAppShowTheirRecordedNames)
{
    // Each bundle's Info.plist names it "Localized"; the recorded name is the folder's.
    test::AppsFixture fixture;
    // Writes a real bundle and returns the matching app record. The plist's display name is the
    // same for all of them while the recorded name is chosen by the caller, so the string that
    // comes back reveals which source was used.
    const auto bundle = [&](const std::string &relative, std::string recorded, std::optional<std::string> bundleID) {
        PlistValue::Dictionary info {{"CFBundleDisplayName", std::string("Localized")}};
        if (bundleID)
            info.emplace("CFBundleIdentifier", *bundleID);
        // The plist has to be written before bundleID is moved into the app below, since its
        // identifier is read from that same argument.
        fixture.makeBundle(relative, info);
        AppsApplication app;
        app.id = app.url = fixture / relative;
        app.displayName = std::move(recorded);
        app.bundleID = std::move(bundleID);
        return app;
    };
    const AppsApplication copyA = bundle("A/Editor.app", "Editor old", "com.example.editor");
    const AppsApplication copyB = bundle("B/Editor.app", "Editor new", "com.example.editor");
    const AppsApplication other = bundle("Viewer.app", "Viewer", "com.example.viewer");
    // It has the same recorded name as the first copy but no identifier, which shows that a
    // matching recorded name does not make two apps copies of each other.
    const AppsApplication bare = bundle("Tool.app", "Editor old", std::nullopt);
    const std::vector peers {copyA, copyB, other, bare};
    struct Case {
        AppsApplication app;
        std::vector<AppsApplication> peers;
        std::string shown;
    };
    // The two editors share com.example.editor, so the localized name could not tell them apart
    // and the recorded ones are expected. The viewer's identifier occurs once among the peers, so
    // it keeps "Localized". An app found among its own peers does not count as a second copy.
    const Case cases[] = {
        {copyA, peers, "Editor old"},
        {copyB, peers, "Editor new"},
        {other, peers, "Localized"},
        {bare, peers, "Localized"}, // no identifier: never the recorded name
        {copyA, {copyA}, "Localized"}, // alone it shares nothing
        {copyA, {}, "Localized"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppsUninstallTexts::name(c.app, c.peers), c.shown) << c.app.id << " among " << c.peers.size();
}

TEST(AppsUninstallTextsTest, ResultLinesWriteHomeAsTildeOnlyForTheHomeItself)
{
    struct Case {
        std::string source;
        AppsTrashStatus status;
        std::string message;
        std::string line;
        // The default lets most rows leave this out. An empty value means that the receipt is
        // named by its file and folder.
        std::string application = {};
    };
    // The first row's folder is the home itself and becomes a bare "~". The folder /home/alice2
    // begins with the same letters but is a different home, so it stays in full. For the missing
    // and cancelled rows the message is empty and still follows a space, which is why those
    // expected lines end in one.
    const Case cases[] = {
        {"/home/alice/Notes.app", AppsTrashStatus::trashed, "",
            "Notes.app · ~\nMoved to the Trash. Recover files puts it back."},
        {"/home/alice/Applications/Notes.app", AppsTrashStatus::kept, "Some raw reason",
            "Notes.app · ~/Applications\nKept. Some raw reason"},
        {"/home/alice2/Notes.app", AppsTrashStatus::missing, "", "Notes.app · /home/alice2\nWasn't there anymore. "},
        {"/Applications/Notes.app", AppsTrashStatus::failed, "odd",
            "Notes.app · /Applications\nCouldn't move to Trash. odd"},
        {"/home/alicex/a/b", AppsTrashStatus::cancelled, "", "b · /home/alicex/a\nStopped. "},
        {"/usr/share/applications/vlc.desktop", AppsTrashStatus::uninstalled,
            "Reinstall the package \u201cvlc\u201d to get it back.",
            "vlc.desktop · /usr/share/applications\nUninstalled. Reinstall the package \u201cvlc\u201d to get it back."},
        // What an installer removed is named as the app, not as its desktop entry.
        {"/usr/share/applications/xdemineur.desktop", AppsTrashStatus::uninstalled,
            "Reinstall the package \u201cxdemineur\u201d to get it back.",
            "Xdemineur\nUninstalled. Reinstall the package \u201cxdemineur\u201d to get it back.", "Xdemineur"},
        {"/usr/share/applications/xdemineur.desktop", AppsTrashStatus::failed, "odd",
            "Xdemineur\nCouldn't uninstall. odd", "Xdemineur"},
    };
    for (const Case &c : cases) {
        AppsTrashReceipt receipt;
        receipt.source = c.source;
        receipt.status = c.status;
        receipt.message = c.message;
        // With an application name the line starts with that name and drops the folder. It also
        // changes the words for a failure, from "Couldn't move to Trash." to "Couldn't uninstall."
        receipt.application = c.application;
        EXPECT_EQ(AppsUninstallTexts::resultLine(receipt, "/home/alice"), c.line) << c.source;
    }
}

TEST(AppsUninstallTextsTest, FooterAlertAndButtonFollowTheState)
{
    struct Footer {
        std::int64_t selected;
        bool result;
        bool busy;
        bool inventory;
        bool shown;
    };
    // A selection or a finished result brings the footer up. Being busy does so only when there is
    // already an inventory, so the second and third rows differ in that one flag and in the
    // outcome.
    const Footer footers[] = {
        {0, false, false, true, false},
        {0, false, true, true, true}, // a rescan of a list
        {0, false, true, false, false}, // the first scan
        {1, false, false, true, true},
        {0, true, false, false, true},
    };
    for (const Footer &f : footers)
        EXPECT_EQ(AppsUninstallTexts::footerShown(f.selected, f.result, f.busy, f.inventory), f.shown)
            << f.selected << f.result << f.busy << f.inventory;

    struct Alert {
        bool inventory;
        std::int64_t selected;
        std::string title;
    };
    // Without an inventory the title speaks of loading the apps, even with 2 selected. Once there
    // is one, the selection decides between a failed uninstall and related files that could not be
    // loaded.
    const Alert alerts[] = {
        {false, 0, "Couldn't load your apps"},
        {false, 2, "Couldn't load your apps"},
        {true, 1, "Couldn't uninstall"},
        {true, 0, "Couldn't load related files"},
    };
    for (const Alert &a : alerts)
        EXPECT_EQ(AppsUninstallTexts::alertTitle(a.inventory, a.selected), a.title);

    EXPECT_EQ(AppsUninstallTexts::emptyText(false, true, ""), "Scan again to refresh the app list");
    // A query of a single space is not treated as empty here: this call and the next differ in
    // nothing else, yet their texts do.
    EXPECT_EQ(AppsUninstallTexts::emptyText(true, false, " "), "No matching apps");
    EXPECT_EQ(AppsUninstallTexts::emptyText(true, false, ""), "No apps found");
}

// The button counts a selection as its review will: each of a program's files is an item in
// the Trash, and what an installer removes is an app uninstalled.
TEST(AppsUninstallTextsTest, TheButtonAndTheReviewCountAlike)
{
    using Installer = AppsInstallerStep::Installer;
    // Builds a listed app whose id and url are the same short string. The tables below select apps
    // by that id.
    const auto app = [](std::string id, AppsSource source, std::vector<std::string> programFiles,
                         std::optional<std::string> flatpakID, std::optional<std::string> package) {
        AppsApplication made;
        made.id = made.url = id;
        made.source = source;
        // The origin has to be created before its fields are filled in through the arrow.
        made.origin = AppsLinuxOrigin {};
        made.origin->programFiles = std::move(programFiles);
        made.origin->flatpakID = std::move(flatpakID);
        made.origin->package = std::move(package);
        return made;
    };
    // Selected alone and without data, jotter and xdemineur each count as one app uninstalled and
    // no items, while kiwix and tixati each count as two items, one for each program file.
    const std::vector<AppsApplication> apps {
        app("jotter", AppsSource::flatpak, {}, "io.github.jotter.Jotter", std::nullopt),
        app("kiwix", AppsSource::appImage,
            {"/h/Applications/Kiwix.AppImage", "/h/.local/share/applications/kiwix.desktop"}, std::nullopt,
            std::nullopt),
        app("tixati", AppsSource::homeProgram, {"/h/opt/tixati", "/h/.local/share/applications/tixati.desktop"},
            std::nullopt, std::nullopt),
        app("xdemineur", AppsSource::debianPackage, {}, std::nullopt, "xdemineur"),
    };
    // Puts the Trash moves first and the installer entries after them, in the order given. The
    // footer check at the end of this test relies on those positions.
    const auto planOf = [](std::int64_t moved, std::vector<Installer> installers) {
        AppsRemovalPlan plan;
        // Default entries have no installer step, which is what makes them count as Trash moves.
        plan.entries.resize(static_cast<std::size_t>(moved));
        for (const Installer installer : installers) {
            AppsRemovalEntry entry;
            entry.installerStep = AppsInstallerStep {installer, "x", std::nullopt, {}};
            plan.entries.push_back(entry);
        }
        return plan;
    };
    struct Case {
        std::set<std::string> apps;
        std::size_t data;
        AppsRemovalPlan plan; // what the review of that selection holds
        std::string button;
    };
    // In the third row kiwix and tixati bring 2 files each and 3 data items are selected, so 2 + 2
    // + 3 = 7 items move, and jotter is the 1 app uninstalled. In the fourth row kiwix's 2 files
    // and 1 data item make 3. An empty selection gets a plain title without a number.
    const Case cases[] = {
        {{}, 0, planOf(0, {}), "Move to Trash"},
        {{"xdemineur"}, 0, planOf(0, {Installer::debianPackage}), "Uninstall 1 app"},
        {{"jotter", "kiwix", "tixati"}, 3, planOf(7, {Installer::userFlatpak}),
            "Move 7 items to Trash and uninstall 1 app"},
        {{"kiwix"}, 1, planOf(3, {}), "Move 3 items to Trash"},
        {{"jotter", "xdemineur"}, 0, planOf(0, {Installer::userFlatpak, Installer::debianPackage}), "Uninstall 2 apps"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        // This overload counts from the list, the selected ids and the number of data items. The
        // one below counts from the plan's entries, and the two must give the same result.
        const AppsUninstallTexts::Counts selected = AppsUninstallTexts::counts(apps, c.apps, c.data);
        EXPECT_EQ(AppsUninstallTexts::actionTitle(selected), c.button);
        const AppsUninstallTexts::Counts planned = AppsUninstallTexts::counts(c.plan);
        EXPECT_EQ(selected.moved, planned.moved);
        EXPECT_EQ(selected.uninstalled, planned.uninstalled);
        // The first row has an empty plan, so only its button and counts are compared. For the
        // others the review's title is the button's text with a question mark.
        if (!c.plan.entries.empty()) {
            EXPECT_EQ(AppsUninstallTexts::review(c.plan, "/h", apps, {}).title, c.button + "?");
        }
    }

    // While the plan runs, the footer says what it waits for.
    AppsRemovalPlan plan = planOf(1, {Installer::userFlatpak, Installer::debianPackage, Installer::systemFlatpak});
    // Entry 0 is the Trash move, so entry 1 is the user Flatpak, and its display name is what the
    // second footer text shows.
    plan.entries[1].displayName = "Jotter";
    // These follow the plan's order: the Trash move, the user Flatpak by name, then the Debian
    // package and the system Flatpak, which both wait for a password.
    const char *const footers[] = {"Moving selected items to Trash\u2026", "Uninstalling Jotter\u2026",
        "Waiting for your password\u2026", "Waiting for your password\u2026", "Moving selected items to Trash\u2026"};
    // There are 5 texts for 4 entries, so the last round passes an index one past the plan's end
    // and expects the Trash text again.
    for (std::size_t reached = 0; reached < std::size(footers); ++reached)
        EXPECT_EQ(AppsUninstallTexts::removingText(plan, reached), footers[reached]) << reached;
}

// A running app's refusal names it as it is, whatever words its name holds; a system's text
// is still made plain.
TEST(AppsUninstallTextsTest, ARunningAppsRefusalKeepsItsNameAndASystemsTextIsMadePlain)
{
    // Several of these names contain words that could also turn up in a system's error text, such
    // as "Busy" or "Protected". A rewrite that matched on words would change the refusal and lose
    // the app's name.
    for (const char *name : {"XTerm", "Snapshot Helper", "Busy Box", "Disk Changed", "Protected Notes"}) {
        AppsApplication app;
        app.isRunning = true;
        app.restriction = quitBeforeUninstalling(name);
        // The refusal has to pass through both functions unchanged, once as the app's restriction
        // and once as a plain error text.
        EXPECT_EQ(AppsUninstallTexts::restrictionReason(app), *app.restriction) << name;
        EXPECT_EQ(AppsUninstallTexts::errorText(*app.restriction), *app.restriction) << name;
    }
    // The refusal that names no app is kept word for word as well.
    EXPECT_EQ(AppsUninstallTexts::errorText(quitThisApp), quitThisApp);
    EXPECT_EQ(AppsUninstallTexts::errorText("unlink: Operation not permitted"),
        "Quarnvel doesn't have permission for this.");
}

TEST(AppsUninstallTextsTest, IssuesComeBeforeCoverageNotesAndInventoryFirst)
{
    AppsInventoryResult inventory;
    inventory.issues = {{"/a", "first"}};
    inventory.coverageNotes = {"inventory note"};
    AppsAssociatedResult related;
    related.issues = {{"/b", "second"}};
    related.coverageNotes = {"related note"};
    // Issues from both sources come first, then the notes from both, with the inventory ahead of
    // the related files within each group. An issue becomes its path and message on two rows,
    // while a note stands alone.
    const auto lines = AppsUninstallTexts::issueLines(inventory, {{"app", related}});
    EXPECT_EQ(lines, (std::vector<std::string> {"/a\nfirst", "/b\nsecond", "inventory note", "related note"}));
    // No inventory and no related results give an empty list.
    EXPECT_TRUE(AppsUninstallTexts::issueLines(std::nullopt, {}).empty());
}

// A program its installer removes is reviewed as an uninstall that the Trash cannot undo,
// named with how to get it back; a plan of Trash moves keeps its own words.
TEST(AppsUninstallTextsTest, ReviewsSayWhatTheTrashCannotGiveBack)
{
    using Installer = AppsInstallerStep::Installer;
    const auto moved = [](std::string url) {
        AppsRemovalEntry entry;
        entry.url = std::move(url);
        return entry;
    };
    // The url is the same for every entry made here and appears in none of the expected lines,
    // because an installer's entry is described by its package or Flatpak id. The display name is
    // what the sentences use.
    const auto uninstalled = [](std::string name, AppsInstallerStep step) {
        AppsRemovalEntry entry;
        entry.url = "/usr/share/applications/x.desktop";
        entry.displayName = std::move(name);
        entry.installerStep = std::move(step);
        return entry;
    };
    const AppsRemovalEntry data = moved("/home/alice/.var/app/org.example.Maps");
    const AppsRemovalEntry appImage = moved("/home/alice/Applications/Tool.AppImage");
    // The third value is where the app came from, and it ends up in the advice as "from flathub".
    // The Chat entry further down has none, so its advice goes straight on to "with Flatpak".
    const AppsRemovalEntry maps = uninstalled("Maps", {Installer::userFlatpak, "org.example.Maps", "flathub", {}});
    // The step lists the packages that go and a size for each. The 12 is expected to read as "12
    // KiB".
    const AppsRemovalEntry vlc
        = uninstalled("VLC", {Installer::debianPackage, "vlc", std::nullopt, {"vlc"}, {{"vlc", 12}}});
    // Vim's entry is vim-common's, and apt takes vim with it, which holds GVim here.
    const AppsRemovalEntry vim = uninstalled("Vim",
        {Installer::debianPackage, "vim-common", std::nullopt, {"vim", "vim-common"},
            {{"vim", 3650}, {"vim-common", 245}}});
    const auto listedApp = [](std::string name, std::string package) {
        AppsApplication app;
        app.displayName = std::move(name);
        app.origin = AppsLinuxOrigin {};
        app.origin->package = std::move(package);
        return app;
    };
    // The package name links a removed package to the app listed for it, so removing vim names
    // GVim and removing vim-common names Vim. No plan here removes xterm, so that app must not
    // appear in a review.
    const std::vector<AppsApplication> apps {listedApp("VLC", "vlc"), listedApp("Vim", "vim-common"),
        listedApp("GVim", "vim"), listedApp("XTerm, UXTerm", "xterm")};
    const AppsRemovalEntry chat = uninstalled("Chat", {Installer::systemFlatpak, "org.example.Chat", std::nullopt, {}});
    struct Case {
        std::vector<AppsRemovalEntry> entries;
        // The expected review is written in the order title, detail, lines and action.
        AppsUninstallTexts::Review review;
    };
    // Trash moves alone are described as things that can be put back. In the mixed row that
    // promise is narrowed to the items moved to the Trash, and in the rows with installers alone
    // it is gone. In the last row one entry stands for two packages: the title still counts 1 app,
    // the sentence names the entry's own app first, and the lines follow the package order.
    const Case cases[] = {
        {{data, appImage},
            {"Move 2 items to Trash?",
                " selected. You can put these back from the Trash. Anything that's open or has changed is skipped.",
                {"~/.var/app/org.example.Maps", "~/Applications/Tool.AppImage"}, "Move to Trash"}},
        {{data, maps},
            {"Move 1 item to Trash and uninstall 1 app?",
                " selected. Maps is removed by Flatpak and can't be put back from the Trash. Reinstall "
                "\u201corg.example.Maps\u201d from flathub with Flatpak to get it back. You can put the items moved "
                "to the Trash back from it. Anything that's open or has changed is skipped.",
                {"~/.var/app/org.example.Maps", "Removed by Flatpak: org.example.Maps"}, "Move to Trash and Uninstall"}},
        {{vlc, chat},
            {"Uninstall 2 apps?",
                " selected. VLC is removed by the package manager and can't be put back from the Trash. Reinstall "
                "the package \u201cvlc\u201d to get it back. Chat is removed by Flatpak and can't be put back from "
                "the Trash. Reinstall \u201corg.example.Chat\u201d with Flatpak to get it back. Anything that's "
                "open or has changed is skipped.",
                {"Removed by the package manager: vlc \u00b7 12 KiB \u00b7 VLC",
                    "Removed by Flatpak: org.example.Chat"},
                "Uninstall"}},
        {{vim},
            {"Uninstall 1 app?",
                " selected. Vim and GVim are removed by the package manager and can't be put back from the Trash. "
                "Reinstall the packages \u201cvim\u201d, \u201cvim-common\u201d to get them back. Anything that's "
                "open or has changed is skipped.",
                {"Removed by the package manager: vim \u00b7 3650 KiB \u00b7 GVim",
                    "Removed by the package manager: vim-common \u00b7 245 KiB \u00b7 Vim"},
                "Uninstall"}},
    };
    for (const Case &c : cases) {
        AppsRemovalPlan plan;
        plan.entries = c.entries;
        // The formatter divides by 1024, so a package size of 12 prints as "12 KiB" only if the
        // review first scales it to 12 × 1024 = 12288 bytes. The home passed here is what turns
        // the moved paths into "~/".
        const AppsUninstallTexts::Review review = AppsUninstallTexts::review(
            plan, "/home/alice", apps, [](std::int64_t bytes) { return std::to_string(bytes / 1024) + " KiB"; });
        // The fields are compared one by one, so a failure shows which part of the review differs.
        EXPECT_EQ(review.title, c.review.title);
        EXPECT_EQ(review.detail, c.review.detail);
        EXPECT_EQ(review.lines, c.review.lines);
        EXPECT_EQ(review.action, c.review.action);
    }

    // The footer counts what the Trash holds apart from what was uninstalled, each as far as
    // the plan had it; only what stayed is "kept", said of apps where installers alone acted.
    struct Footer {
        std::vector<AppsTrashStatus> statuses;
        // Holds the moved items first and the uninstalled apps second, as they were planned and
        // not as they turned out.
        AppsUninstallTexts::Counts planned;
        std::string summary;
        bool kept;
        std::optional<std::string> note;
    };
    // The plan decides which halves the summary has, and the receipts supply the numbers. With {2,
    // 0} planned and one of two moves failed, it says 1 item moved. With {2, 1} planned and a
    // single failure, both halves appear with 0. Where only uninstalls were planned and none
    // succeeded, the summary says so in words, and no note is added although something was kept.
    const Footer footers[] = {
        {{AppsTrashStatus::trashed, AppsTrashStatus::trashed}, {2, 0}, "2 items moved to Trash", false, std::nullopt},
        {{AppsTrashStatus::trashed, AppsTrashStatus::uninstalled}, {1, 1}, "1 item moved to Trash \u00b7 1 app uninstalled",
            false, std::nullopt},
        {{AppsTrashStatus::uninstalled, AppsTrashStatus::uninstalled}, {0, 2}, "2 apps uninstalled", false,
            std::nullopt},
        {{AppsTrashStatus::trashed, AppsTrashStatus::failed}, {2, 0}, "1 item moved to Trash", true,
            "Some items were kept"},
        {{AppsTrashStatus::failed}, {2, 0}, "0 items moved to Trash", true, "Some items were kept"},
        // A package whose administrator prompt never showed.
        {{AppsTrashStatus::failed}, {0, 1}, "Nothing was uninstalled", true, std::nullopt},
        {{AppsTrashStatus::uninstalled, AppsTrashStatus::cancelled}, {0, 2}, "1 app uninstalled", true,
            "Some apps weren't uninstalled"},
        // An AppImage's two files moved, its package partner failed; or the AppImage failed
        // first and the package was never reached.
        {{AppsTrashStatus::trashed, AppsTrashStatus::trashed, AppsTrashStatus::failed}, {2, 1},
            "2 items moved to Trash \u00b7 0 apps uninstalled", true, "Some items were kept"},
        {{AppsTrashStatus::failed}, {2, 1}, "0 items moved to Trash \u00b7 0 apps uninstalled", true,
            "Some items were kept"},
    };
    for (const Footer &f : footers) {
        AppsRemovalResult result;
        // The receipts differ in nothing but their status, so the three results below can depend
        // only on the statuses and the planned counts.
        for (AppsTrashStatus status : f.statuses)
            result.receipts.push_back({"id", "/x", std::nullopt, status, 0, ""});
        EXPECT_EQ(AppsUninstallTexts::resultSummary(f.planned, result), f.summary);
        // This looks at the receipts alone: one failed or cancelled receipt is enough, whatever
        // else succeeded.
        EXPECT_EQ(AppsUninstallTexts::someKept(result), f.kept) << f.summary;
        // The note also needs the plan, to choose its words. It speaks of items when any moves
        // were planned, even if the package was the part that failed, and of apps when only
        // uninstalls were.
        EXPECT_EQ(AppsUninstallTexts::keptNote(f.planned, result), f.note) << f.summary;
    }
}

} // namespace
} // namespace quarnvel
