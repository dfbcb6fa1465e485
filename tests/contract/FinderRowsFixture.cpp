/*
 * Builds the table's rows for Duplicates and Old Files, with the runs they start and the texts
 * they expect. A run plants files, drives the finder's controller through scan, selection and
 * removal request in review(), then confirms in remove() and returns the controller's words. The
 * calls must come in that order, since review() creates the controller that remove() uses. The
 * dependencies are production ones, but their mover is wrapped to share a DiskFilling with the
 * run, which lets the disk fill between two moves.
 */
#include "contract/RemoverContract.h"
#include "contract/Waiting.h"

#include "finders/controller/DuplicatesController.h"
#include "finders/controller/OldFilesController.h"
#include "foundation/TrashFailure.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// The refused move and the expected text both use this one string, so they agree word for word.
// The dereference needs trashFailureSentence to have a sentence for ENOSPC.
const std::string diskFull = *trashFailureSentence(SysError {"write", ENOSPC});

// A finder's mover that, once armed, fills the disk after the first move, or fails the later
// ones as a full disk does.
template <typename Mover> Mover fillingUp(Mover real, std::shared_ptr<DiskFilling> filling)
{
    // The shared pointer lets copies of this mover and the run that arms it see the same count of
    // moves.
    return [real = std::move(real), filling](const auto &item, const auto &announce, const std::string &planned,
               std::stop_token stop) -> DuplicateRemoval::TrashResult {
        // Armed with an empty filler, the first call finds moved at 0 and really moves; movedOne()
        // makes it 1, and later calls are refused before real is reached. With a filler set this
        // stays false, and real meets the disk as the filler left it.
        if (filling->refusesNext())
            return std::unexpected(DuplicateRemoval::TrashFailure(diskFull));
        auto moved = real(item, announce, planned, stop);
        if (moved)
            filling->movedOne();
        return moved;
    };
}

void waitWhileBusy(const FinderController &controller)
{
    waitFor([&] {
        return controller.phase() != FinderController::Phase::scanning
            && controller.phase() != FinderController::Phase::removing;
    });
}

// The page's words after a removal: its message, then its alert.
std::string said(const FinderController &controller)
{
    std::string text = controller.message().value_or("");
    if (controller.errorMessage())
        text += (text.empty() ? "" : "\n") + *controller.errorMessage();
    return text;
}

// One million bytes per copy is what makes the expected sentences read 2 MB for two copies and 1
// MB for one.
const std::string megabyte(1'000'000, 'a');

// A finder's page over production dependencies whose mover the disk may fill midway.
template <typename Controller, typename Dependencies> class FinderRun : public RemoverRun {
public:
    void fillDiskAfterFirstMove(const std::function<void()> &fill) override { m_filling->arm(fill); }

    std::string remove() override
    {
        m_controller->confirmRemoval();
        waitWhileBusy(*m_controller);
        return said(*m_controller);
    }

protected:
    explicit FinderRun(Dependencies dependencies)
        : m_dependencies(std::move(dependencies))
    {
        // Done in the body because m_filling is declared after m_dependencies and does not exist
        // yet when that one is initialized.
        m_dependencies.trash = fillingUp(m_dependencies.trash, m_filling);
    }

    // The page, once its dependencies are set.
    Controller &page()
    {
        // Created here, not in the constructor, so that a derived class can still change
        // m_dependencies in its own constructor.
        m_controller = std::make_unique<Controller>(m_operations, m_dependencies);
        return *m_controller;
    }

    Dependencies m_dependencies;

private:
    std::shared_ptr<DiskFilling> m_filling = std::make_shared<DiskFilling>();
    AppOperationCoordinator m_operations;
    std::unique_ptr<Controller> m_controller;
};

// Duplicates of ~/Pictures: two copies in Pictures/dups, each with its original in Pictures/keep.
class DuplicatesRun : public FinderRun<DuplicatesController, DuplicatesDependencies> {
public:
    explicit DuplicatesRun(const ContractPlaces &places)
        : FinderRun(DuplicatesDependencies::production(places.layout))
        , m_home(places.home)
    {
        // Answers the folder choice at once with ~/Pictures, so review() can call scan() right
        // after chooseFolders(). That root covers both the copies in dups and the originals in
        // keep.
        m_dependencies.chooseFolders
            = [root = places.home + "/Pictures"](DuplicatesDependencies::FolderChoice done) { done({{root}}); };
    }

    void plant(int folder, const std::string &folderPath) override
    {
        // The closing slash keeps the prefix test in review() to files below this folder: a
        // sibling such as Pictures/dups2 would not match.
        m_folder = folderPath + "/";
        writeAt(folder, "a.jpg", megabyte);
        // As long as a.jpg but with other bytes, so size alone cannot tell the two pairs apart.
        writeAt(folder, "b.jpg", std::string(megabyte.size(), 'b'));
        std::filesystem::create_directories(m_home + "/Pictures/keep");
        const UniqueFd keep(::open((m_home + "/Pictures/keep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        writeAt(keep.get(), "a.jpg", megabyte);
        writeAt(keep.get(), "b.jpg", std::string(megabyte.size(), 'b'));
    }

    void review() override
    {
        DuplicatesController &controller = page();
        controller.chooseFolders();
        controller.scan();
        waitWhileBusy(controller);
        for (const DuplicateGroup &group : controller.groups()) {
            for (const DuplicateCopy &copy : group.files) {
                if (copy.path().starts_with(m_folder))
                    controller.toggle(copy);
            }
        }
        EXPECT_EQ(controller.selectedFiles().size(), 2u) << "the review chose both copies";
        controller.requestRemoval();
    }

private:
    std::string m_home;
    std::string m_folder;
};

// Old Files: two installers, a month old, in a folder of the download folder.
class OldFilesRun : public FinderRun<OldFilesController, OldFilesDependencies> {
public:
    explicit OldFilesRun(const ContractPlaces &places)
        : FinderRun(OldFilesDependencies::production(places.layout))
    {
        m_dependencies.mountTable = places.home + "/no-mountinfo";
        // The files keep their real times; the clock runs 30 days ahead instead, so what plant()
        // has just written counts as a month old.
        m_dependencies.clock = [] { return systemNow() + std::chrono::days(30); };
    }

    void plant(int folder, const std::string &) override
    {
        writeAt(folder, "a.dmg", std::string(2'000'000, 'a'));
        writeAt(folder, "b.dmg", std::string(2'000'000, 'b'));
    }

    void review() override
    {
        OldFilesController &controller = page();
        controller.scan();
        waitWhileBusy(controller);
        // ASSERT leaves review() here when the scan gave no result, before the dereference on the
        // next line.
        ASSERT_TRUE(controller.result());
        controller.selectAll(controller.result()->installers);
        EXPECT_EQ(controller.selectedFiles().size(), 2u) << "the review chose both installers";
        controller.requestRemoval();
    }
};

// What a finder says: each file kept with its reason, or what moved.
Expected finderExpects(Attack attack, const std::vector<std::string> &originals, const std::string &movedText,
    const std::string &countOne)
{
    // Lists the originals from index from on; from must not exceed their number, or the unsigned
    // count wraps. For a.dmg and b.dmg with from 1, it gives "1 file stayed where it was:" and
    // then a line with "b.dmg: " and the reason.
    const auto kept = [&](const std::string &reason, std::size_t from) {
        const std::size_t count = originals.size() - from;
        std::string text = count == 1 ? "1 file stayed where it was:"
                                      : std::to_string(count) + " files stayed where they were:";
        for (std::size_t i = from; i < originals.size(); ++i)
            text += "\n" + originals[i].substr(originals[i].rfind('/') + 1) + ": " + reason;
        return text;
    };
    // A link in the folder's place is reported as outside the home, a folder gone as changed;
    // either way nothing moved and Recover lists 0. A full disk lets one file through, so 1 is
    // listed, and the text relies on the files moving in the order of originals.
    switch (attack) {
    case Attack::itemFolderLinked:
    case Attack::scanRootLinked:
    case Attack::rootLinkedAtReview:
        return {kept(DuplicateRemoval::outsideHome, 0), 0};
    case Attack::wayMovedOut:
        return {kept(DuplicateRemoval::changed, 0), 0};
    case Attack::none:
    case Attack::deepPath:
    case Attack::mountInside:
        return {movedText, originals.size()};
    case Attack::diskFull:
        return {countOne + "\n" + kept(diskFull, 1), 1};
    }
    return {};
}

} // namespace

std::unique_ptr<RemoverRun> oldFilesRun(const ContractPlaces &places)
{
    return std::make_unique<OldFilesRun>(places);
}

std::vector<RemoverRow> finderRows()
{
    const char *noMount = "its items are files: nothing can be mounted inside one";
    const char *atReview = "its walk starts at the home and follows no link: nothing behind one is offered";
    return {
        {"Duplicates", "Pictures", "Pictures/dups", {"a.jpg", "b.jpg"}, {}, "QuarnvelAnalyzeFixture-", {{Attack::mountInside, noMount}},
            [](const ContractPlaces &places) { return std::make_unique<DuplicatesRun>(places); },
            [](Attack attack, const std::vector<std::string> &originals) {
                return finderExpects(attack, originals,
                    "2 copies moved to the Trash (2 MB). Recover files puts them back. Empty the Trash to free the "
                    "space.",
                    "1 copy moved to the Trash (1 MB). Recover files puts them back. Empty the Trash to free the "
                    "space.");
            }},
        {"Old Files", "Downloads", "Downloads/setups", {"a.dmg", "b.dmg"}, {}, "QuarnvelAnalyzeFixture-",
            {{Attack::mountInside, noMount}, {Attack::rootLinkedAtReview, atReview}},
            oldFilesRun,
            [](Attack attack, const std::vector<std::string> &originals) {
                return finderExpects(attack, originals,
                    "2 files moved to the Trash (4 MB). Recover files puts them back. Empty the Trash to free the "
                    "space.",
                    "1 file moved to the Trash (2 MB). Recover files puts them back. Empty the Trash to free the "
                    "space.");
            }},
    };
}

} // namespace quarnvel::test
