/*
 * Switches and removes autostart entries and user units through the scan and the engine, over a
 * home, a system tree and a Trash kept in a fixture folder. EntryFixture supplies the trees and a
 * shell script in systemctl's place. A typical test writes its files, takes an item from a scan,
 * has the engine plan and execute a change, then scans again or compares listings. An item
 * describes the files as they were when scanned, so a later step needs a new scan. The script's
 * log shows which calls were made and in what order.
 */
#include "StartupScanFixture.h"
#include "apps/startup/AppsStartupCommand.h"
#include "apps/startup/AppsStartupEntries.h"
#include "apps/startup/AppsStartupExecution.h"
#include "apps/startup/AppsStartupRecovery.h"
#include "apps/startup/AppsStartupTrash.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/Uuid.h"
#include "support/DesktopTrash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

namespace quarnvel::test {
namespace {

namespace fs = std::filesystem;

const char *const entryChanged = "The startup file or its folder changed. Scan again.";
const std::string plainEntry = "[Desktop Entry]\nType=Application\nName=Notes Sync\nExec=/usr/bin/notes-sync\n";
const std::string unitText = "[Unit]\nDescription=Sync Daemon\n[Service]\nExecStart=/usr/bin/syncd\n"
                             "[Install]\nWantedBy=default.target\n";

// A file that can't be opened reads as an empty string, so a missing file shows up as a mismatch
// against the expected text.
std::string read(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every name below folder with its bytes, links as their targets: what a round trip must keep.
std::map<std::string, std::string> listing(const std::string &folder)
{
    // A folder that doesn't exist gives an empty map and so compares equal to an empty one. The
    // mode is written in decimal: 0644 is 6*64 + 4*8 + 4, so it reads "mode 420".
    std::map<std::string, std::string> names;
    if (!fs::exists(folder))
        return names;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder);
        // The link test has to come first: is_regular_file() follows links, so a wants link would
        // otherwise be listed with the bytes of its unit. The walk doesn't enter linked folders
        // either.
        if (entry.is_symlink())
            names[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            names[name]
                = read(entry.path()) + " mode " + std::to_string(static_cast<int>(entry.status().permissions()));
        else
            names[name] = "folder";
    }
    return names;
}

// A user and a system autostart folder and unit folders in the fixture, a fake systemctl
// that logs its arguments and keeps the "wants" links of the user's units, and the scan
// and engine over them.
class EntryFixture : public StartupScanFixture {
public:
    // Lays out the folders the scan reads and then the fake manager. No Trash is made here, so
    // tests can take a missing Trash/files as the sign that nothing was moved there.
    EntryFixture()
    {
        makeFolder("home/.config/autostart", 0700);
        makeFolder("home/.config/systemd/user/default.target.wants", 0755);
        makeFolder("sys/etc/xdg/autostart", 0755);
        makeFolder("sys/usr/lib/systemd/user", 0755);
        tool = root() + "/QuarnvelOptimizeFixture-" + Uuid::random().toString();
        fs::create_directory(tool);
        fs::permissions(tool, fs::perms::owner_all);
        std::ofstream(tool + "/.fixture-owner") << "fixture\n";
        fs::permissions(tool + "/.fixture-owner", fs::perms::owner_read | fs::perms::owner_write);
        // Holds one empty file per running unit: enable makes it, disable and mask remove it,
        // is-active looks for it.
        fs::create_directory(tool + "/active");
        const std::string units = home() + "/.config/systemd/user";
        const std::string everyUser = root() + "/sys/etc/systemd/user/default.target.wants";
        // The first argument is --user, so the verb is $2; the unit is $4 behind --now and $3 for
        // the queries and unmask. disable clears only the user's own link, while is-enabled also
        // looks in the folder for every user, so a unit linked there stays enabled until it is
        // masked. A mask is looked for first and wins over both links. As with the real tool, a
        // disabled, masked or inactive unit answers with a failing exit status.
        std::ofstream(tool + "/systemctl") << "#!/bin/sh\ndir='" + tool + "'\nunits='" + units + "'\nwants='" + units
                + "/default.target.wants'\nglobal='" + everyUser + "'\n" + R"(
echo "$*" >> "$dir/log"
echo "$XDG_RUNTIME_DIR" > "$dir/runtime"
case "$2" in
enable) ln -s "../$4" "$wants/$4"; touch "$dir/active/$4";;
disable) rm -f "$wants/$4" "$dir/active/$4";;
mask) ln -s /dev/null "$units/$4"; rm -f "$dir/active/$4";;
unmask) rm -f "$units/$3";;
is-enabled) if [ -L "$units/$3" ]; then echo masked; exit 1
  elif [ -L "$wants/$3" ] || [ -L "$global/$3" ]; then echo enabled
  else echo disabled; exit 1; fi;;
is-active) if [ -e "$dir/active/$3" ]; then echo active; else echo inactive; exit 3; fi;;
esac
)";
        // The stream was a temporary and is closed by now, so the script is complete on disk
        // before it is made executable and run.
        fs::permissions(tool + "/systemctl", fs::perms::owner_all);
    }

    [[nodiscard]] std::string userAutostart() const { return home() + "/.config/autostart"; }
    [[nodiscard]] std::string systemAutostart() const { return root() + "/sys/etc/xdg/autostart"; }
    [[nodiscard]] std::string userUnits() const { return home() + "/.config/systemd/user"; }
    // Without a log file the list is empty, so an empty log means the script has not run.
    [[nodiscard]] std::vector<std::string> log() const
    {
        std::vector<std::string> lines;
        std::ifstream file(tool + "/log");
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    [[nodiscard]] AppsStartupConfiguration configuration() const
    {
        AppsStartupConfiguration configuration = scanConfiguration();
        // The scan and the engine both take their sources from here, so they look at the same
        // files. The last argument puts the system's folders below root()/sys.
        configuration.entries = AppsStartupBackgroundItems::Sources::forHome(
            ::getuid(), home(), home() + "/.config", home() + "/.local/share", root() + "/sys");
        configuration.systemctl = tool + "/systemctl";
        return configuration;
    }

    [[nodiscard]] std::vector<AppsStartupItem> scan() const
    {
        AppsStartup startup;
        startup.configuration = configuration();
        startup.runner = scriptedLaunchctl(verified());
        // The entries are rendered in this process, and the callback holds its own copy of the
        // sources.
        startup.backgroundItems = [entries = startup.configuration.entries](std::stop_token stop) {
            return AppsStartupBackgroundItems::render(entries, stop);
        };
        const auto result = startup.scan({}, {});
        EXPECT_TRUE(result) << result.error().message();
        return result ? result->items : std::vector<AppsStartupItem> {};
    }

    // Scans anew on each call, which is what lets a test see the effect of the step before. An
    // unlisted name fails the test and gives back an empty item, so the caller can run on.
    [[nodiscard]] AppsStartupItem item(const std::string &name) const
    {
        for (const AppsStartupItem &item : scan()) {
            if (item.id == "background:" + name)
                return item;
        }
        ADD_FAILURE() << name << " is not listed";
        return {};
    }

    // Built at the first call and kept, so a plan and its execution go to the same engine. The
    // runner is given the script as its one program.
    [[nodiscard]] AppsStartupExecution &engine()
    {
        if (!m_engine) {
            auto runner = ChildProcessRunner::fixtureRunner(tool, {tool + "/systemctl"}, {});
            EXPECT_TRUE(runner) << (runner ? "" : runner.error().message);
            m_engine = AppsStartupExecution::production(
                nullptr, configuration(), std::make_shared<const ChildProcessRunner>(std::move(*runner)));
        }
        return *m_engine;
    }

    // Plans and executes with nothing in between. A refusal comes back as an error from either
    // step, while a change that was tried and failed comes back as a receipt with succeeded false,
    // so callers check both.
    AppsResult<AppsStartupActionResult> apply(const AppsStartupItem &item, AppsStartupAction action)
    {
        const auto plan = engine().makePlan(item, action);
        if (!plan)
            return std::unexpected(plan.error());
        return engine().execute(*plan);
    }

    std::string tool;

private:
    std::unique_ptr<AppsStartupExecution> m_engine;
};

// desktop-file-validate, where it is installed, accepts the text.
void expectValidEntry(const std::string &path)
{
    if (!fs::exists("/usr/bin/desktop-file-validate"))
        return;
    const std::string command = "/usr/bin/desktop-file-validate '" + path + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << read(path);
}

// Works on text alone, so no fixture is needed. Off sets Hidden=true, in the place of an existing
// Hidden line or directly below the group's header. On takes the Hidden line out and turns GNOME's
// key from false to true. Only [Desktop Entry] is touched, and a text without that group comes
// back unchanged.
TEST(AppsStartupEntrySwitchTest, SwitchingAnEntryChangesOnlyItsOwnKeys)
{
    struct Case {
        const char *what;
        std::string text;
        std::string off;
        std::string on;
    };
    const Case cases[] = {
        {"plain", "# note\n[Desktop Entry]\nName=A\n", "# note\n[Desktop Entry]\nHidden=true\nName=A\n",
            "# note\n[Desktop Entry]\nName=A\n"},
        {"already hidden", "[Desktop Entry]\nName=A\nHidden = false\n", "[Desktop Entry]\nName=A\nHidden=true\n",
            "[Desktop Entry]\nName=A\n"},
        {"GNOME's key", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n",
            "[Desktop Entry]\nHidden=true\nX-GNOME-Autostart-enabled=false\n",
            "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n"},
        {"other groups kept",
            "[Desktop Entry]\nName=A\n[Desktop Action x]\nHidden=true\nX-GNOME-Autostart-enabled=false\n",
            "[Desktop Entry]\nHidden=true\nName=A\n[Desktop Action x]\nHidden=true\nX-GNOME-Autostart-enabled=false\n",
            "[Desktop Entry]\nName=A\n[Desktop Action x]\nHidden=true\nX-GNOME-Autostart-enabled=false\n"},
        {"line ends kept", "[Desktop Entry]\r\nName=A\r\n", "[Desktop Entry]\r\nHidden=true\r\nName=A\r\n",
            "[Desktop Entry]\r\nName=A\r\n"},
        {"no entry group", "[Unit]\nName=A\n", "[Unit]\nName=A\n", "[Unit]\nName=A\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AppsStartupEntries::switchedAutostart(c.text, false), c.off) << c.what;
        EXPECT_EQ(AppsStartupEntries::switchedAutostart(c.text, true), c.on) << c.what;
        // On after off gives the same text as on alone, which need not be the text at the start: a
        // "Hidden = false" line is gone afterwards.
        EXPECT_EQ(AppsStartupEntries::switchedAutostart(c.off, true), c.on) << c.what << ": off, then on";
    }
}

// A system entry is switched off by a user copy with Hidden=true, which the next switch on
// removes again: the user's folder is as it was, and no password was asked.
TEST(AppsStartupEntrySwitchTest, ASystemEntryIsSwitchedByTheUsersCopy)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    EntryFixture f;
    f.writeFile("sys/etc/xdg/autostart/notes-sync.desktop", plainEntry);
    const auto before = listing(f.userAutostart());
    const AppsStartupItem item = f.item("notes-sync.desktop");
    EXPECT_TRUE(item.canToggle);
    EXPECT_FALSE(item.canRemove);
    EXPECT_FALSE(item.requiresAdministrator);
    EXPECT_EQ(item.status, AppsStartupStatus::enabled);
    EXPECT_EQ(item.url, f.systemAutostart() + "/notes-sync.desktop");
    EXPECT_EQ(
        f.apply(item, AppsStartupAction::remove()).error().message(), "This startup item cannot be moved to Trash.");

    const auto off = f.apply(item, AppsStartupAction::setEnabled(false));
    ASSERT_TRUE(off) << off.error().message();
    EXPECT_TRUE(off->succeeded) << off->message;
    EXPECT_EQ(off->status, AppsStartupStatus::disabled);
    EXPECT_EQ(off->effect, AppsStartupEffect::nextLogin);
    const std::string copy = f.userAutostart() + "/notes-sync.desktop";
    EXPECT_EQ(
        read(copy), "[Desktop Entry]\nHidden=true\nType=Application\nName=Notes Sync\nExec=/usr/bin/notes-sync\n");
    EXPECT_EQ(fs::status(copy).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    expectValidEntry(copy);
    EXPECT_EQ(read(f.systemAutostart() + "/notes-sync.desktop"), plainEntry);

    const AppsStartupItem hidden = f.item("notes-sync.desktop");
    EXPECT_EQ(hidden.status, AppsStartupStatus::disabled);
    EXPECT_EQ(hidden.url, copy);
    // The copy differs from the system's entry only by Hidden=true. A user entry with a line of
    // its own over a system entry can be removed, as the next test shows.
    EXPECT_FALSE(hidden.canRemove) << "our copy is not the user's own entry";
    const auto on = f.apply(hidden, AppsStartupAction::setEnabled(true));
    ASSERT_TRUE(on) << on.error().message();
    EXPECT_TRUE(on->succeeded) << on->message;
    EXPECT_EQ(on->status, AppsStartupStatus::enabled);
    // The listings can match only if the copy was deleted; a copy with just the Hidden line taken
    // out would still show up here.
    EXPECT_EQ(listing(f.userAutostart()), before);
    EXPECT_TRUE(f.log().empty()) << "an autostart entry needs no service manager";
}

// The user's own entry is rewritten in place; off then on gives back its bytes and mode.
TEST(AppsStartupEntrySwitchTest, TheUsersOwnEntryIsRewrittenInPlace)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    struct Case {
        const char *what;
        std::string text;
        std::string system; // empty: none of the same name
        bool enabled;
    };
    // The second case has a system entry of the same name, yet the user's file has a line of its
    // own, so switching it on must rewrite the file and not delete it.
    const Case cases[] = {
        {"own entry", plainEntry, "", true},
        {"edited copy of a system entry", plainEntry + "X-Note=mine\n", plainEntry, true},
        {"switched off for GNOME", plainEntry + "X-GNOME-Autostart-enabled=false\n", "", false},
    };
    for (const Case &c : cases) {
        EntryFixture f;
        f.writeFile("home/.config/autostart/notes-sync.desktop", c.text, 0644);
        if (!c.system.empty())
            f.writeFile("sys/etc/xdg/autostart/notes-sync.desktop", c.system);
        const auto before = listing(f.userAutostart());
        const std::string path = f.userAutostart() + "/notes-sync.desktop";
        AppsStartupItem item = f.item("notes-sync.desktop");
        EXPECT_TRUE(item.canRemove) << c.what;
        EXPECT_EQ(item.status == AppsStartupStatus::enabled, c.enabled) << c.what;
        // First to the other state and then back: off and on for the first two cases, on and off
        // for the third. The item is scanned again after each switch, since the file it described
        // has been rewritten.
        for (const bool on : {!c.enabled, c.enabled}) {
            const auto receipt = f.apply(item, AppsStartupAction::setEnabled(on));
            ASSERT_TRUE(receipt) << c.what << ": " << receipt.error().message();
            EXPECT_TRUE(receipt->succeeded) << c.what << ": " << receipt->message;
            expectValidEntry(path);
            item = f.item("notes-sync.desktop");
            EXPECT_EQ(item.status == AppsStartupStatus::enabled, on) << c.what;
            EXPECT_TRUE(item.canRemove) << c.what;
        }
        // A file that began enabled gets its bytes and mode back. The third began disabled by
        // GNOME's key: on turns that key to true, off adds Hidden=true, so it ends disabled by a
        // different key than it began with.
        if (c.enabled)
            EXPECT_EQ(listing(f.userAutostart()), before) << c.what;
        else
            EXPECT_EQ(read(path),
                "[Desktop Entry]\nHidden=true\nType=Application\nName=Notes Sync\n"
                "Exec=/usr/bin/notes-sync\nX-GNOME-Autostart-enabled=true\n")
                << c.what << ": on cleared GNOME's key, off hid it";
    }
}

// A unit is switched by the user's service manager at once, as the user, whatever folder
// holds it; only the user's own unit can be removed.
TEST(AppsStartupEntrySwitchTest, AUnitIsSwitchedThroughTheUsersManager)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    EntryFixture f;
    f.writeFile("home/.config/systemd/user/syncd.service", unitText);
    // The target is spelled exactly as the script's enable spells it. Without that, the listing
    // after off and on could not equal the one before.
    f.makeSymlink("../syncd.service", "home/.config/systemd/user/default.target.wants/syncd.service");
    f.writeFile("sys/usr/lib/systemd/user/vendor.timer",
        "[Unit]\nDescription=Vendor Timer\n[Install]\nWantedBy=default.target\n");
    f.makeSymlink("/dev/null", "home/.config/systemd/user/masked.service");
    f.writeFile("sys/usr/lib/systemd/user/masked.service", unitText);
    const auto before = listing(f.userUnits());

    const AppsStartupItem masked = f.item("masked.service");
    EXPECT_TRUE(masked.canToggle) << "switched on by lifting the mask over the system's unit";
    EXPECT_FALSE(masked.canRemove);
    EXPECT_EQ(masked.status, AppsStartupStatus::disabled);
    const AppsStartupItem own = f.item("syncd.service");
    EXPECT_EQ(own.status, AppsStartupStatus::enabled);
    EXPECT_TRUE(own.canToggle && own.canRemove);
    const auto off = f.apply(own, AppsStartupAction::setEnabled(false));
    ASSERT_TRUE(off) << off.error().message();
    // The whole receipt is compared, not just its status. The nullopt is the destination, which a
    // removal would fill.
    EXPECT_EQ(*off,
        (AppsStartupActionResult {own.id, AppsStartupAction::setEnabled(false), AppsStartupStatus::disabled,
            std::nullopt, true, "Startup disabled; the service manager confirmed the override.",
            AppsStartupEffect::now}));
    EXPECT_EQ(f.item("syncd.service").status, AppsStartupStatus::disabled);
    const auto on = f.apply(f.item("syncd.service"), AppsStartupAction::setEnabled(true));
    ASSERT_TRUE(on) << on.error().message();
    EXPECT_TRUE(on->succeeded) << on->message;
    EXPECT_EQ(listing(f.userUnits()), before);

    const AppsStartupItem vendor = f.item("vendor.timer");
    EXPECT_TRUE(vendor.canToggle);
    EXPECT_FALSE(vendor.canRemove) << "an installed unit is not the user's";
    const auto vendorOn = f.apply(vendor, AppsStartupAction::setEnabled(true));
    ASSERT_TRUE(vendorOn) << vendorOn.error().message();
    EXPECT_EQ(vendorOn->status, AppsStartupStatus::enabled) << vendorOn->message;

    // Each switch is followed by a question whether it took: off asks is-enabled and is-active, on
    // asks only is-enabled. The scans in between leave no line, so they don't run the manager.
    EXPECT_EQ(f.log(),
        (std::vector<std::string> {"--user disable --now syncd.service", "--user is-enabled syncd.service",
            "--user is-active syncd.service", "--user enable --now syncd.service", "--user is-enabled syncd.service",
            "--user enable --now vendor.timer", "--user is-enabled vendor.timer"}));
    // "XDG_RUNTIME_DIR=" is 16 characters long, so substr(16) leaves the folder alone. The script
    // overwrites this file on each call, so it holds the value of the last one, with echo's line
    // end.
    EXPECT_EQ(read(f.tool + "/runtime"), startupRuntimeVariable(::getuid()).substr(16) + "\n");
}

// A unit the system installs says so; one it enables for every user stays enabled after a
// disable, so this user's manager masks it, and switching it on lifts the mask again.
TEST(AppsStartupEntrySwitchTest, AUnitEnabledForEveryUserIsMaskedForThisOne)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    EntryFixture f;
    f.writeFile("sys/usr/bin/keys", "#!/bin/sh\n", 0755);
    f.writeFile("sys/usr/lib/systemd/user/keys.socket",
        "[Service]\nExecStart=" + (f / "sys/usr/bin/keys") + "\n[Install]\nWantedBy=default.target\n");
    f.makeSymlink("/usr/lib/systemd/user/keys.socket", "sys/etc/systemd/user/default.target.wants/keys.socket");
    const std::string mask = f.userUnits() + "/keys.socket";

    const AppsStartupItem shipped = f.item("keys.socket");
    EXPECT_EQ(shipped.detail(), "Background service, comes with the system");
    EXPECT_EQ(shipped.status, AppsStartupStatus::enabled);
    EXPECT_TRUE(shipped.canToggle);
    EXPECT_FALSE(shipped.canRemove);
    // disable alone isn't enough: the script removes only the link in the user's folder, so
    // is-enabled still finds the system's link and says enabled, and the engine goes on to mask.
    const auto off = f.apply(shipped, AppsStartupAction::setEnabled(false));
    ASSERT_TRUE(off) << off.error().message();
    EXPECT_TRUE(off->succeeded) << off->message;
    EXPECT_EQ(off->message,
        "Startup disabled for your account; the service manager confirmed it. It stays on for other users.");
    EXPECT_EQ(fs::read_symlink(mask), "/dev/null");

    const AppsStartupItem masked = f.item("keys.socket");
    EXPECT_EQ(masked.status, AppsStartupStatus::disabled);
    EXPECT_TRUE(masked.canToggle) << masked.detail();
    const auto on = f.apply(masked, AppsStartupAction::setEnabled(true));
    ASSERT_TRUE(on) << on.error().message();
    EXPECT_TRUE(on->succeeded) << on->message;
    // fs::exists() would follow a mask to /dev/null and find it, so is_symlink() is asked about
    // the link itself.
    EXPECT_FALSE(fs::is_symlink(mask));
    EXPECT_EQ(f.item("keys.socket").status, AppsStartupStatus::enabled);
    // The first is-enabled answers enabled and leads to the mask, the second answers masked. On
    // the way back unmask has to come before enable, as a masked unit can't be enabled.
    EXPECT_EQ(f.log(),
        (std::vector<std::string> {"--user disable --now keys.socket", "--user is-enabled keys.socket",
            "--user mask --now keys.socket", "--user is-enabled keys.socket", "--user is-active keys.socket",
            "--user unmask keys.socket", "--user enable --now keys.socket", "--user is-enabled keys.socket"}));
}

// A session started without systemd has no user manager: the page says so, nothing changes.
TEST(AppsStartupEntrySwitchTest, AUnitSaysSoWhenTheSessionRunsNoUserManager)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    EntryFixture f;
    f.writeFile("home/.config/systemd/user/syncd.service", unitText);
    f.makeSymlink("../syncd.service", "home/.config/systemd/user/default.target.wants/syncd.service");
    // Truncating the script keeps its mode, so it stays executable. It logs the call and fails as
    // systemctl does without a bus.
    std::ofstream(f.tool + "/systemctl", std::ios::trunc) << "#!/bin/sh\necho \"$*\" >> '" + f.tool
            + "/log'\necho 'Failed to connect to bus: No medium found' >&2\nexit 1\n";
    const auto before = listing(f.userUnits());

    const auto off = f.apply(f.item("syncd.service"), AppsStartupAction::setEnabled(false));
    ASSERT_TRUE(off) << off.error().message();
    // The failure arrives as a receipt and not as an error, because the plan was accepted and the
    // call was tried.
    EXPECT_FALSE(off->succeeded);
    const std::string said = "Your session runs no systemd user instance, so nothing was switched.";
    EXPECT_EQ(off->message, said);
    EXPECT_EQ(FriendlyMessage::text(off->message, FriendlyMessage::Context::action), said);
    EXPECT_EQ(listing(f.userUnits()), before);
    // One line only: after the failed disable the engine neither asks for the state nor tries a
    // mask.
    EXPECT_EQ(f.log(), std::vector<std::string> {"--user disable --now syncd.service"});
}

// The user's own entry or unit goes into the Trash itself, listed there under its own place
// (after another program's item of its name, under the next name) and booked for Recover:
// the desktop's Restore or Recover's Put Back returns it, and once it is back Recover no
// longer lists it.
TEST(AppsStartupEntrySwitchTest, RemovingTheUsersOwnFileGoesToTheTrashAndComesBack)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    struct Case {
        const char *what;
        std::string relative;
        std::string text;
        AppsStartupEffect effect;
        std::vector<std::string> log;
        bool nameTaken; // another program's item of that name is in the Trash already
        std::string taken; // the name it takes in the Trash
    };
    // For the unit the manager disables and stops it, confirms that it is inactive, and reloads
    // last so that it drops a unit whose file is gone. The unit also finds its name taken in the
    // Trash and becomes syncd.service.2. The autostart entry needs no call at all.
    const Case cases[] = {
        {"autostart entry", "home/.config/autostart/notes-sync.desktop", plainEntry, AppsStartupEffect::nextLogin, {},
            false, "notes-sync.desktop"},
        {"unit", "home/.config/systemd/user/syncd.service", unitText, AppsStartupEffect::now,
            {"--user disable --now syncd.service", "--user is-active syncd.service", "--user daemon-reload"}, true,
            "syncd.service.2"},
    };
    for (const Case &c : cases) {
        for (const bool desktop : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (desktop ? ", the desktop's Restore" : ", Put Back"));
            EntryFixture f;
            f.writeFile(c.relative, c.text);
            const std::string path = f / c.relative;
            const std::string name = fs::path(path).filename();
            const std::string trash = f / "Trash";
            if (c.nameTaken) {
                for (const char *folder : {"Trash", "Trash/files", "Trash/info"})
                    f.makeFolder(folder, 0700);
                // A trashed item is a pair: the bytes under files, and the place it came from in a
                // .trashinfo of the same name under info. Both are written, so the other program's
                // item is a complete one.
                f.writeFile("Trash/files/" + name, "another program's");
                f.writeFile("Trash/info/" + name + ".trashinfo", "[Trash Info]\nPath=/elsewhere/" + name + "\n");
            }
            const AppsStartupItem item = f.item(name);
            const AppsStartupRecovery recovery
                = AppsStartupRecovery::forJournal(f / "Recovery.json", f.configuration());
            const auto plan = f.engine().makePlan(item, AppsStartupAction::remove());
            ASSERT_TRUE(plan) << plan.error().message();
            // The recovery doesn't run the plan itself. It calls the lambda, which has to pass the
            // claim on to the engine along with the plan and the stop token.
            const auto receipt = recovery.execute(
                [&](const AppsStartupPlan &issued, std::stop_token stop, const AppsTrashClaim &claim) {
                    return f.engine().execute(issued, stop, claim);
                },
                *plan);
            ASSERT_TRUE(receipt) << receipt.error().message();
            EXPECT_TRUE(receipt->succeeded) << receipt->message;
            EXPECT_EQ(receipt->effect, c.effect);
            EXPECT_EQ(receipt->destination, trash + "/files/" + c.taken);
            EXPECT_EQ(read(trash + "/files/" + c.taken), c.text);
            // The info must name the original path and not the name in the Trash, or the unit
            // would come back as syncd.service.2.
            EXPECT_EQ(desktopTrashPaths(trash)[c.taken], path);
            EXPECT_FALSE(fs::exists(path));
            EXPECT_EQ(f.log(), c.log);

            // The journal is read while the file is in the Trash and again once it is back: one
            // entry, then none.
            const auto listed = RecoveryJournal::current(recovery.journal, recovery.trash);
            ASSERT_EQ(listed.size(), 1u);
            EXPECT_EQ(listed[0].original, path);
            EXPECT_EQ(listed[0].trashed, trash + "/files/" + c.taken);
            // desktopRestore gets only the Trash and the name, not the journal, so the entry has
            // to drop off Recover's list just because the file is back.
            if (desktop) {
                ASSERT_TRUE(desktopRestore(trash, c.taken).has_value());
            } else {
                ASSERT_TRUE(RecoveryJournal::putBack(listed[0], recovery.journal, startupTrash(f.configuration())));
            }
            EXPECT_EQ(read(path), c.text);
            EXPECT_FALSE(fs::exists(trash + "/info/" + c.taken + ".trashinfo"));
            EXPECT_TRUE(RecoveryJournal::current(recovery.journal, recovery.trash).empty());
            // For the unit this is the other program's syncd.service, which must stay; for the
            // autostart entry it is the item's own file, which must have left the Trash.
            EXPECT_EQ(fs::exists(trash + "/files/" + name), c.nameTaken) << "the other item stays";
        }
    }
}

// What the review saw is read again before anything changes: a file changed since, or a
// user copy that appeared, refuses and leaves every file and the manager alone.
TEST(AppsStartupEntrySwitchTest, AnEntryChangedSinceTheReviewIsRefused)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    struct Case {
        const char *what;
        std::string relative; // the reviewed file
        std::string text;
        std::string changed; // written after the review
        AppsStartupAction action;
    };
    const std::string user = "home/.config/autostart/notes-sync.desktop";
    const std::string unit = "home/.config/systemd/user/syncd.service";
    // changed is the reviewed file itself except in the second case, where a user entry appears
    // over the system entry that was reviewed.
    const Case cases[] = {
        {"own entry edited", user, plainEntry, user, AppsStartupAction::setEnabled(false)},
        {"copy appeared over a system entry", "sys/etc/xdg/autostart/notes-sync.desktop", plainEntry, user,
            AppsStartupAction::setEnabled(false)},
        {"system entry edited", "sys/etc/xdg/autostart/notes-sync.desktop", plainEntry,
            "sys/etc/xdg/autostart/notes-sync.desktop", AppsStartupAction::setEnabled(false)},
        {"unit edited before removal", unit, unitText, unit, AppsStartupAction::remove()},
        {"unit edited before its switch", unit, unitText, unit, AppsStartupAction::setEnabled(true)},
    };
    for (const Case &c : cases) {
        EntryFixture f;
        f.writeFile(c.relative, c.text);
        const AppsStartupItem item = f.item(fs::path(c.relative).filename());
        const auto plan = f.engine().makePlan(item, c.action);
        ASSERT_TRUE(plan) << c.what << ": " << plan.error().message();
        // Written between plan and execution, so the plan describes files that are no longer as it
        // saw them. apply() leaves no room for this, which is why the two steps are called
        // separately.
        f.writeFile(c.changed, c.text + "Comment=changed\n");
        // Taken after the edit, so the later comparison shows only what execute() did.
        const auto autostart = listing(f.userAutostart());
        const auto units = listing(f.userUnits());
        const auto receipt = f.engine().execute(*plan);
        ASSERT_FALSE(receipt) << c.what;
        EXPECT_EQ(receipt.error().message(), entryChanged) << c.what;
        EXPECT_EQ(listing(f.userAutostart()), autostart) << c.what;
        EXPECT_EQ(listing(f.userUnits()), units) << c.what;
        // This holds for the units too: the refusal comes before the first call to the manager.
        EXPECT_TRUE(f.log().empty()) << c.what;
        EXPECT_FALSE(fs::exists(f / "Trash/files")) << c.what;
    }
}

// The autostart or unit folder, or ~/.config above them, moved out of the home and linked
// back, before the scan or after the review: nothing is switched or removed through the link,
// the page and the refusal say why, and the folder outside is as it was.
TEST(AppsStartupEntrySwitchTest, AFolderLinkedOutOfTheHomeIsRefused)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    const std::string outside = "This startup item is protected or outside your autostart and unit folders.";
    struct Case {
        const char *what;
        std::string linked; // below home, moved to outside/ and linked back
        bool afterReview;
    };
    const Case cases[] = {
        {"autostart folder", ".config/autostart", false},
        {"autostart folder after the review", ".config/autostart", true},
        {"config folder after the review", ".config", true},
        {"unit folder after the review", ".config/systemd/user", true},
    };
    // system.desktop is among these because switching it off writes a copy into the user's
    // autostart folder, so a link there stands in its way as well.
    const std::pair<std::string, AppsStartupAction> changes[] = {
        {"notes-sync.desktop", AppsStartupAction::setEnabled(false)},
        {"notes-sync.desktop", AppsStartupAction::remove()},
        {"system.desktop", AppsStartupAction::setEnabled(false)},
        {"syncd.service", AppsStartupAction::remove()},
    };
    for (const Case &c : cases) {
        for (const auto &[name, action] : changes) {
            const std::string what = std::string(c.what) + ": " + name;
            EntryFixture f;
            f.writeFile("home/.config/autostart/notes-sync.desktop", plainEntry);
            f.writeFile("sys/etc/xdg/autostart/system.desktop", plainEntry);
            f.writeFile("home/.config/systemd/user/syncd.service", unitText);
            f.makeSymlink("../syncd.service", "home/.config/systemd/user/default.target.wants/syncd.service");
            const std::string moved = f / "outside" / fs::path(c.linked).filename();
            // The folder is moved and a link put in its place, so the old paths still lead to the
            // same bytes. Comparing contents would show no change; the link itself has to be
            // noticed.
            const auto linkOut = [&] {
                fs::create_directories(f / "outside");
                fs::rename(f.home() + "/" + c.linked, moved);
                fs::create_directory_symlink(moved, f.home() + "/" + c.linked);
            };
            const bool unit = name.ends_with(".service");
            // With .config linked out, all the items here are behind the link. Otherwise the
            // folder and the file must be of one kind: for .config/autostart the inner comparison
            // is false, which equals unit for a .desktop name (behind the link) but not for
            // syncd.service (not behind it).
            const bool behindLink = c.linked == ".config" || (c.linked == ".config/systemd/user") == unit;
            if (!c.afterReview)
                linkOut();
            const AppsStartupItem item = f.item(name);
            // With the link in place before the scan, the item is still listed, but with a reason
            // and without a switch or removal, so there is no plan to try.
            if (!c.afterReview && behindLink) {
                EXPECT_EQ(item.keepReason, outside) << what;
                EXPECT_FALSE(item.canToggle || item.canRemove) << what;
                continue; // nothing offered
            }
            const auto plan = f.engine().makePlan(item, action);
            ASSERT_TRUE(plan) << what << ": " << plan.error().message();
            if (c.afterReview)
                linkOut();
            const auto before = listing(f / "outside");
            const auto receipt = f.engine().execute(*plan);
            if (!behindLink)
                continue;
            ASSERT_FALSE(receipt) << what;
            EXPECT_EQ(receipt.error().message(), outside) << what;
            EXPECT_EQ(listing(f / "outside"), before) << what;
            EXPECT_FALSE(fs::exists(f / "Trash/files")) << what;
            EXPECT_TRUE(f.log().empty()) << what;
        }
    }
}

// An entry over the entry bound is listed with its reason, not left out.
TEST(AppsStartupEntrySwitchTest, AnOversizedEntryIsListedWithItsReason)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    EntryFixture f;
    // The 200,000 characters of padding are well over the 65,536 bytes of 64 KB. item() fails the
    // test if the scan drops the entry, so its place in the list is checked along with the reason.
    f.writeFile("home/.config/autostart/big.desktop", plainEntry + "X-Pad=" + std::string(200'000, 'x') + "\n");
    const AppsStartupItem big = f.item("big.desktop");
    EXPECT_EQ(big.keepReason, "The startup file is larger than 64 KB, so it was not read.");
    EXPECT_FALSE(big.canToggle || big.canRemove);
}

} // namespace
} // namespace quarnvel::test
