/*
 * Builds the two Clean rows, which remove the same two cache folders either into the Trash or for
 * good. A run starts from the production dependencies and replaces those that would ask the
 * desktop, running applications or a privileged helper, while the removal itself stays real inside
 * a thin wrapper. plant records the folder's path, review uses it to choose the planted items from
 * the scan, and remove confirms the plan and returns the page's line. Both rows share one table of
 * expectations, in which a permanent deletion leaves nothing to list or restore.
 */
#include "contract/RemoverContract.h"
#include "contract/Waiting.h"

#include "clean/controller/CleanController.h"
#include "clean/controller/CleanControllerDependencies.h"
#include "clean/controller/CleanPresentation.h"
#include "clean/controller/CleanControllerFixture.h"
#include "foundation/PreferenceKeys.h"
#include "foundation/TrashFailure.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/PropertyListStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// A cache folder of one item, holding a file and an empty folder.
void plantCache(int folder, const std::string &name)
{
    ASSERT_EQ(::mkdirat(folder, name.c_str(), 0700), 0) << name;
    // A plain descriptor, closed by hand at the end; the assertion below can return early only
    // when there is none to close.
    const int item = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(item, 0);
    // sub is the mount point that both rows name, so it must exist in each item.
    EXPECT_EQ(::mkdirat(item, "sub", 0700), 0);
    const int file = ::openat(item, "cache.db", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Filled with the name's last letter, 3000 times 'a' or 'b', so the two items differ in
    // content and a mixed-up restore would show when trees are compared.
    const std::string bytes(3000, name.back());
    EXPECT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(file);
    ::close(item);
}

// Clean of two cache folders in ~/.cache, moved to the Trash or deleted as the preference says.
// Its page takes the removal whole; the disk fills as the first item's receipt comes, before
// the page records it.
class CleanRun : public RemoverRun {
public:
    CleanRun(const ContractPlaces &places, bool permanent)
        : m_layout(places.layout)
        , m_store(std::make_shared<PropertyListStore>(places.layout.preferencesFile))
        , m_dependencies(CleanControllerDependencies::production(places.layout))
    {
        m_dependencies.usePipelines([] { return std::set<std::string> {}; });
        m_dependencies.applicationSnapshot = [] { return CleanControllerDependencies::RunningNames {}; };
        m_dependencies.supplementalEnvironment = everythingInstalled;
        // Answers that no helper is available, so a test does not prepare privileged system data.
        m_dependencies.prepareSystemData = [](std::stop_token) {
            return OptimizePrivilegePreparation {OptimizePrivilegePreparation::Outcome::unavailable, "no helper"};
        };
        m_dependencies.revokeSystemData = [] { };
        m_dependencies.openURL = [](const std::string &) { };
        m_dependencies.chooseFolders = [](CleanControllerDependencies::FolderChoice) { };
        m_dependencies.progressInterval = std::chrono::milliseconds(0);
        // The capture copies the production function before the assignment replaces it, so the
        // wrapper calls the real removal and not itself.
        m_dependencies.remove = [remove = m_dependencies.remove, filling = m_filling](
                                    const CleanScanConfiguration &configuration, const CleanRemovalPlan &plan,
                                    const CleanControllerDependencies::RemovalProgress &progress, std::stop_token stop,
                                    const CleanTrashRecord &record) {
            return remove(
                configuration, plan,
                [&](const CleanRemovalItemResult &item) {
                    // Skipped or failed items do not count as a move. The disk is filled before
                    // progress passes the receipt on, so the page has not yet recorded the item
                    // when space runs out.
                    if (item.status == CleanRemovalStatus::removed)
                        filling->movedOne();
                    progress(item);
                },
                std::move(stop), record);
        };
        // Written before review makes the controller. The Trash row leaves the preference unset
        // and relies on the default.
        if (permanent) {
            EXPECT_TRUE(m_store->setValue(preferenceKeys::cleanMode, "permanent"));
        }
    }

    void plant(int folder, const std::string &folderPath) override
    {
        // The closing slash makes the prefix test in review match things inside the folder, not a
        // neighbour whose name merely begins the same way.
        m_folder = folderPath + "/";
        plantCache(folder, "com.example.a");
        plantCache(folder, "com.example.b");
    }

    void review() override
    {
        m_controller = std::make_unique<CleanController>(m_store, m_operations, m_layout, m_dependencies);
        m_controller->startScan();
        // Waits for the phase and for the exclusive operation to end, since either alone could
        // still be pending when the items are read.
        waitFor([&] { return m_controller->phase() != CleanPhase::scanning && !m_operations.exclusive(); });
        std::set<std::string> chosen;
        for (const CleanItem &item : m_controller->items()) {
            // Takes direct children alone: with "/h/.cache/" as the prefix,
            // "/h/.cache/com.example.a" is chosen and "/h/.cache/com.example.a/sub" is not.
            if (item.url.starts_with(m_folder) && item.url.find('/', m_folder.size()) == std::string::npos)
                chosen.insert(item.id);
        }
        EXPECT_EQ(chosen.size(), 2u) << m_controller->errorMessage().value_or("the scan listed neither cache");
        m_controller->setSelectedIDs(chosen);
        m_controller->requestRemoval();
        EXPECT_TRUE(m_controller->pendingPlan()) << m_controller->errorMessage().value_or("");
    }

    void fillDiskAfterFirstMove(const std::function<void()> &fill) override { m_filling->arm(fill); }

    std::string remove() override
    {
        if (!m_controller->pendingPlan())
            return "no plan";
        m_controller->confirmRemoval(*m_controller->pendingPlan());
        waitFor([&] { return m_controller->phase() != CleanPhase::removing && !m_operations.exclusive(); });
        std::string said = CleanPresentation::removalLine(m_controller->removalResult()).toStdString();
        // An error goes on a line of its own after the result, so an unexpected alert breaks the
        // comparison with the expected sentence.
        if (m_controller->errorMessage())
            said += "\n" + *m_controller->errorMessage();
        return said;
    }

private:
    HomeLayout m_layout;
    std::string m_folder;
    std::shared_ptr<PropertyListStore> m_store;
    std::shared_ptr<DiskFilling> m_filling = std::make_shared<DiskFilling>();
    AppOperationCoordinator m_operations;
    CleanControllerDependencies m_dependencies;
    std::unique_ptr<CleanController> m_controller;
};

// The flag picks the row's name, the mode of its run and the counts it expects.
RemoverRow cleanRow(bool permanent)
{
    const char *deep = "Clean's items are the cache folder's own children: none lies deeper";
    return {permanent ? "Clean (permanent)" : "Clean (Trash)", ".cache", ".cache", {"com.example.a", "com.example.b"},
        "sub", "QuarnvelAnalyzeFixture-", {{Attack::deepPath, deep}, {Attack::rootLinkedAtReview, "nothing it offers lies behind a link at the review: the columns after the review carry it"}},
        [permanent](const ContractPlaces &places) { return std::make_unique<CleanRun>(places, permanent); },
        [permanent](Attack attack, const std::vector<std::string> &) -> Expected {
            switch (attack) {
            // Root and folder are both .cache, so these two cells make the same change. A link
            // left in the folder's place gives "Not a directory", while a folder moved away with
            // no link gives "No such file or directory".
            case Attack::itemFolderLinked:
            case Attack::scanRootLinked:
                return {"0 items cleaned, 2 skipped: cache: Not a directory.", 0};
            case Attack::wayMovedOut:
                return {"0 items cleaned, 2 skipped: cache: No such file or directory.", 0};
            case Attack::rootLinkedAtReview:
            // The mount goes over a folder in the last item, com.example.b, so com.example.a is
            // still cleaned. The counts are taken from the front of the item list, so 1 means
            // com.example.a.
            case Attack::mountInside:
                return {"1 item cleaned, 1 skipped: It changed after the scan. Scan again, then try again.",
                    permanent ? 0u : 1u, permanent ? 0u : 1u};
            case Attack::diskFull:
                // A deletion takes no space: only a move into the Trash needs its listing written.
                if (!permanent)
                    return {"1 item cleaned, 1 skipped: " + *trashFailureSentence(SysError {"write", ENOSPC}), 1};
                // A permanent deletion on a full disk goes on to the result below, as if nothing
                // had happened.
                break;
            case Attack::none:
            case Attack::deepPath:
                break;
            }
            return {"2 items cleaned", permanent ? 0u : 2u};
        },
        "its page takes the removal whole, whose one hook is each receipt after a move: no later move can be made "
        "to fail but by a disk that fills"};
}

} // namespace

std::vector<RemoverRow> cleanRows()
{
    return {cleanRow(false), cleanRow(true)};
}

} // namespace quarnvel::test
