/*
 * Builds the Apps rows of the remover table, pairing for each AppsPart the files to plant, a run
 * through AppsController and the text expected under each attack. A run is driven in order: plant
 * writes the files, review scans and asks for a plan, remove confirms that plan and turns its
 * receipts into lines. The hooks of the Trash transport and fillDiskAfterFirstMove share one
 * DiskFilling object, so a disk armed after the review still reaches moves made deep inside the
 * controller. The expected sentences are joined from the constants in the lower half and compared
 * as whole strings, so a change of wording in the product must be made there too.
 */
#include "contract/RemoverContract.h"
#include "contract/Waiting.h"

#include "apps/controller/AppsController.h"
#include "apps/inventory/AppsLinuxFixture.h"
#include "apps/inventory/AppsLinuxRemovalFixture.h"
#include "apps/inventory/AppsLocalTrashTransport.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/PropertyListStore.h"
#include "platform/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// What an Apps removal of the row takes to the Trash.
enum class AppsPart {
    appImage, // an AppImage in ~/Applications with its menu entry
    homeProgram, // a program's folder in ~/opt with its menu entry
    relatedData, // the leftovers in ~/.config and ~/.cache of a program in ~/opt, the program kept
    flatpakData, // a user Flatpak's ~/.var/app folder, the Flatpak itself uninstalled by flatpak
};

const std::string flatpakID = "org.example.Maps";

// The menu entry that makes an application of the program at program.
void writeEntry(const std::string &home, const std::string &name, const std::string &program)
{
    const std::string entry = home + "/.local/share/applications/" + name + ".desktop";
    std::filesystem::create_directories(std::filesystem::path(entry).parent_path());
    // The stream is a temporary, so the entry is flushed and closed at the end of this statement,
    // before a scan can read it.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Quillpad\nExec=" << program << "\n";
}

// A program's folder "quillpad" in the open folder: its program in bin, a library beside it.
void writeProgram(int folder)
{
    // A failed ASSERT returns from this helper alone; the caller carries on, with the failure
    // recorded in the running test.
    ASSERT_EQ(::mkdirat(folder, "quillpad", 0755), 0);
    const UniqueFd program(::openat(folder, "quillpad", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // bin is also the mount point that the homeProgram row names, so it has to be a folder that
    // exists before the removal.
    for (const char *inside : {"bin", "lib"})
        EXPECT_EQ(::mkdirat(program.get(), inside, 0755), 0);
    writeAt(program.get(), "bin/quillpad", std::string(2000, 'q'));
    // writeAt creates files with mode 0600, so the execute bits must be added for this to be a
    // runnable program.
    EXPECT_EQ(::fchmodat(program.get(), "bin/quillpad", 0755, 0), 0);
    writeAt(program.get(), "lib/libquill.so", std::string(1000, 'l'));
}

// A data folder name in the open folder, holding a file and a folder.
void writeData(int folder, const std::string &name)
{
    ASSERT_EQ(::mkdirat(folder, name.c_str(), 0700), 0);
    const UniqueFd data(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The empty folder data is the mount point that both data rows name; without it the
    // mountInside cell has nothing to mount over.
    EXPECT_EQ(::mkdirat(data.get(), "data", 0700), 0);
    writeAt(data.get(), "settings", std::string(3000, 's'));
}

// The Software page over the application's wiring in a fixture namespace whose Linux places
// lie inside it. Its removal rescans for real; only the Trash mover carries the hooks a full
// disk needs, and flatpak is a stand-in that answers for one installed application.
class AppsRun : public RemoverRun {
public:
    AppsRun(const ContractPlaces &places, AppsPart part)
        : m_places(places)
        , m_part(part)
        , m_configuration(AppsFixture::configurationAt(places.root))
    {
        m_configuration.linuxPlaces = AppsLinuxFixture::placesAt(places.root);
        m_flatpak->installed.insert(flatpakID);
    }

    // Without this, runCell would fall back to the production Trash location; the journal has to
    // be read against the Trash that the transport in review moves into.
    [[nodiscard]] std::optional<TrashLocation> trash() const override
    {
        return AppsLocalTrashTransport::trashLocation(m_configuration);
    }

    // Files are written relative to the open descriptor, while folderPath serves the Exec lines,
    // which need an absolute path. For relatedData the descriptor is ~/.config, and the program
    // and the cache data are planted through descriptors opened here.
    void plant(int folder, const std::string &folderPath) override
    {
        const std::string &home = m_places.home;
        switch (m_part) {
        case AppsPart::appImage:
            writeAt(folder, "Tool.AppImage", AppsLinuxFixture::appImage({}, 3000));
            EXPECT_EQ(::fchmodat(folder, "Tool.AppImage", 0755, 0), 0);
            writeEntry(home, "tool", folderPath + "/Tool.AppImage");
            return;
        case AppsPart::homeProgram:
            writeProgram(folder);
            writeEntry(home, "quillpad", folderPath + "/quillpad/bin/quillpad");
            return;
        case AppsPart::relatedData: {
            writeData(folder, "quillpad");
            // The cell makes only the row's own folder, here .config, so the other two must be
            // created before they can be opened.
            for (const char *place : {"opt", ".cache"})
                std::filesystem::create_directories(home + "/" + place);
            const UniqueFd opt(::open((home + "/opt").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            writeProgram(opt.get());
            writeEntry(home, "quillpad", home + "/opt/quillpad/bin/quillpad");
            const UniqueFd cache(::open((home + "/.cache").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            writeData(cache.get(), "quillpad");
            return;
        }
        case AppsPart::flatpakData:
            writeData(folder, flatpakID);
            // This path is taken from the fixture root, not from the home, hence its leading
            // "home/".
            AppsLinuxFixture::flatpakAt(m_places.root, "home/.local/share/flatpak", flatpakID, "Name=Maps\n", "3.2",
                std::string(5000, 'm'), AppsLinuxFixture::deployData("flathub", 123'456));
            return;
        }
    }

    void review() override
    {
        // The setting goes into the same store that is handed to the controller's dependencies
        // below, and is written before the controller exists.
        const auto preferences = std::make_shared<PropertyListStore>(m_places.layout.preferencesFile);
        // The application's own data goes with it only where the row is about that data.
        EXPECT_TRUE(
            preferences->setValue(AppsController::removeAppDataTooKey, PlistValue(m_part == AppsPart::flatpakData)));
        AppsControllerDependencies dependencies
            = AppsControllerDependencies::forConfiguration(m_configuration, m_places.layout, preferences);
        AppsLocalTrashTransport::FixtureHooks hooks;
        // The lambda holds its own shared pointer to m_filling, so arming it later, between review
        // and remove, takes effect here although the hooks are already built. A refusal is
        // reported as a write that failed with ENOSPC, which the page words as a full disk.
        hooks.beforeCapture = [filling = m_filling]() -> AppsResult<void> {
            if (filling->refusesNext())
                return std::unexpected(AppsLocalTrashTransport::claimFailure(SysError {"write", ENOSPC}));
            return {};
        };
        // Reports a finished move to the shared object. In a program row under diskFull the menu
        // entry moves first and is reported here, then the program's folder is refused by
        // beforeCapture.
        hooks.afterCapture = [filling = m_filling](const std::string &) -> AppsResult<void> {
            filling->movedOne();
            return {};
        };
        // Replaces the remover that forConfiguration supplied; this must happen before the
        // dependencies are moved into the controller.
        dependencies.remover = std::make_shared<AppsRemoval>(m_configuration,
            std::make_shared<AppsLocalTrashTransport>(m_configuration, hooks), AppsRemoval::FreshInventory {},
            std::make_shared<const AppsInstallers>(
                AppsInstallers::Tools {m_flatpak->runner(m_flatpak), fakeFlatpakProgram,
                    std::make_shared<FakePackageRoute>(), m_configuration.places().installationEnvironment()}));
        m_controller = std::make_unique<AppsController>(m_operations, std::move(dependencies));
        m_controller->refresh(false);
        settle();
        // If one of these assertions fails, review returns with no plan requested and m_refusal
        // empty, so remove returns an empty string.
        ASSERT_TRUE(m_controller->inventory()) << m_controller->errorMessage().value_or("no inventory");
        const std::vector<AppsApplication> &apps = m_controller->inventory()->apps;
        ASSERT_EQ(apps.size(), 1u) << "the scan lists the row's application alone";
        const AppsApplication &app = apps.front();
        // For related data the application itself is not toggled, just the items associated with
        // it, which is what keeps the program in ~/opt out of the plan.
        if (m_part == AppsPart::relatedData) {
            // The associations are read after the controller has stopped being busy, as they are
            // not there before the expansion is done.
            m_controller->expand(app);
            settle();
            ASSERT_TRUE(m_controller->associations().contains(app.id)) << m_controller->errorMessage().value_or("");
            for (const AppsAssociatedItem &item : m_controller->associations().at(app.id).items)
                m_controller->toggleItem(item);
        } else {
            m_controller->toggle(app);
            settle();
        }
        m_controller->requestRemoval();
        settle();
        // Keeps the first text there is: the controller's error, then the application's
        // restriction, then "no plan". remove returns it as the page's sentence.
        if (!m_controller->pendingPlan())
            m_refusal = m_controller->errorMessage().value_or(app.restriction.value_or("no plan"));
    }

    void fillDiskAfterFirstMove(const std::function<void()> &fill) override { m_filling->arm(fill); }

    // The page's receipts, one line each by the place below the home, then its alert.
    std::string remove() override
    {
        if (!m_controller->pendingPlan())
            return m_refusal;
        m_controller->confirmRemoval(*m_controller->pendingPlan());
        settle();
        const std::optional<AppsRemovalResult> &result = m_controller->removalResult();
        // Cuts the home and its slash from a source, so "/h/opt/quillpad" in the home "/h" becomes
        // "opt/quillpad". A source must lie below the home. With no result the receipts are empty
        // and the alert stands alone.
        return receiptLines(
            result ? result->receipts : std::vector<AppsTrashReceipt> {},
            [&](const std::string &source) { return source.substr(m_places.home.size() + 1); },
            m_controller->errorMessage());
    }

private:
    // Waits for the controller to finish what was just started; review and remove read its state
    // only after this.
    void settle()
    {
        waitFor([&] { return !m_controller->isBusy(); });
    }

    ContractPlaces m_places;
    AppsPart m_part;
    AppsConfiguration m_configuration;
    std::shared_ptr<FakeFlatpak> m_flatpak = std::make_shared<FakeFlatpak>();
    std::shared_ptr<DiskFilling> m_filling = std::make_shared<DiskFilling>();
    // Declared before m_controller, so it is destroyed after the controller that was built on it.
    AppOperationCoordinator m_operations;
    std::unique_ptr<AppsController> m_controller;
    std::string m_refusal; // why the review made no plan
};

// moved and full begin with ": " because they follow a path in a receipt line, as in
// "opt/quillpad: Moved to Trash.". The constants after them are whole alerts that stand without a
// receipt.
const std::string moved = ": Moved to Trash. Size is the reviewed estimate; physical free space is not verified.";
const std::string full = ": The disk is full, so nothing was moved. Free some space, then try again.";
const std::string changed = "An application's identity, contents, or removal eligibility changed. Scan again.";
const std::string unpinned = "Cannot pin a parent directory without following links.";
const std::string unreadable = "A selected entry is unreadable or nonowned.";

// What the page says of an application's program files, the menu entry going first.
std::map<Attack, Expected> programExpects(const std::string &program, const std::string &entry)
{
    // After the sentence come the number of the row's items that Recover should list, the number
    // Put Back should restore, and further paths below the home that are listed too. With no
    // attack that makes two listed places, the program and its entry; on a full disk the entry
    // alone.
    return {{Attack::none, {entry + moved + "\n" + program + moved, 1, 1, {entry}}},
        {Attack::itemFolderLinked, {changed, 0}}, {Attack::wayMovedOut, {changed, 0}},
        {Attack::rootLinkedAtReview, {"This app isn't in a folder Quarnvel uninstalls from.", 0}},
        {Attack::diskFull, {entry + moved + "\n" + program + full, 0, 0, {entry}}},
        {Attack::mountInside, {changed, 0}}};
}

// Makes the row for one part. The start function captures part by value because the row outlives
// this call.
RemoverRow appsRow(AppsPart part)
{
    const char *fixed = "an application's files lie at the places its discovery takes: none lies deeper";
    // Attacks that a part cannot take, with the reason that runTable prints in place of running
    // the cell. The cases below add to it.
    std::map<Attack, std::string> cannot {{Attack::deepPath, fixed}};
    const auto start = [part](const ContractPlaces &places) { return std::make_unique<AppsRun>(places, part); };
    // Captures cannot by reference and copies it into the row when called, so a case must add its
    // reasons before it calls this.
    const auto row = [&](std::string name, std::string root, std::string folder, std::string item,
                         std::string mountPoint, std::map<Attack, Expected> expects) {
        return RemoverRow {std::move(name), std::move(root), std::move(folder), {std::move(item)},
            std::move(mountPoint), "QuarnvelAppsFixture-", cannot, start,
            [expects = std::move(expects)](Attack attack, const std::vector<std::string> &) {
                // An attack with no entry gets a sentence that no page says, so a forgotten
                // expectation fails its cell instead of passing unnoticed.
                const auto found = expects.find(attack);
                return found == expects.end() ? Expected {"(the row expects nothing of this attack)", 0}
                                              : found->second;
            }};
    };
    switch (part) {
    case AppsPart::appImage:
        // Root and folder are the same path here, so linking the scan root would repeat the
        // itemFolderLinked cell.
        cannot[Attack::scanRootLinked] = "its root is the AppImage's folder: the column before";
        cannot[Attack::mountInside] = "its item is a file: nothing can be mounted inside it";
        return row("Apps (AppImage)", "Applications", "Applications", "Tool.AppImage", {},
            programExpects("Applications/Tool.AppImage", ".local/share/applications/tool.desktop"));
    case AppsPart::homeProgram:
        cannot[Attack::scanRootLinked] = "its root is the program's folder: the column before";
        return row("Apps (program in the home)", "opt", "opt", "quillpad", "bin",
            programExpects("opt/quillpad", ".local/share/applications/quillpad.desktop"));
    case AppsPart::relatedData:
        cannot[Attack::scanRootLinked] = "its root is the data's folder: the column before";
        // The row's one item is the data in .config; the cache data is planted beside it and so
        // appears as an extra listed path. With .config linked before the scan, the cache data
        // alone is expected to go.
        return row("Apps (related data)", ".config", ".config", "quillpad", "data",
            {{Attack::none, {".cache/quillpad" + moved + "\n.config/quillpad" + moved, 1, 1, {".cache/quillpad"}}},
                {Attack::itemFolderLinked, {unpinned, 0}}, {Attack::wayMovedOut, {unpinned, 0}},
                {Attack::rootLinkedAtReview, {".cache/quillpad" + moved, 0, 0, {".cache/quillpad"}}},
                {Attack::diskFull,
                    {".cache/quillpad" + moved + "\n.config/quillpad" + full, 0, 0, {".cache/quillpad"}}},
                {Attack::mountInside, {unreadable, 0}}});
    case AppsPart::flatpakData: {
        // The Flatpak's own receipt: it is uninstalled rather than moved, so it adds a line to the
        // sentence but nothing to the listed counts.
        const std::string uninstalled = ".local/share/flatpak/exports/share/applications/" + flatpakID
            + ".desktop: Reinstall \u201c" + flatpakID
            + "\u201d from flathub with Flatpak to get it back. Its runtime stays installed; \u201cflatpak uninstall "
              "--user --unused\u201d removes the runtimes no app uses.";
        // The folder lies one level below the root, so linking .var and linking .var/app are
        // different cells here. A full disk expects the same as no attack: the data folder is the
        // single move to the Trash, and no later move is left to refuse.
        return row("Apps (Flatpak data)", ".var", ".var/app", flatpakID, "data",
            {{Attack::none, {".var/app/" + flatpakID + moved + "\n" + uninstalled, 1}},
                {Attack::itemFolderLinked, {unpinned, 0}}, {Attack::scanRootLinked, {unpinned, 0}},
                {Attack::wayMovedOut, {unpinned, 0}}, {Attack::rootLinkedAtReview, {uninstalled, 0}},
                {Attack::diskFull, {".var/app/" + flatpakID + moved + "\n" + uninstalled, 1}},
                {Attack::mountInside, {unreadable, 0}}});
    }
    }
    // Each enumerator returns above; this is reached only by a value outside the enum.
    return {};
}

} // namespace

std::vector<RemoverRow> appsRows()
{
    return {appsRow(AppsPart::appImage), appsRow(AppsPart::homeProgram), appsRow(AppsPart::relatedData),
        appsRow(AppsPart::flatpakData)};
}

} // namespace quarnvel::test
