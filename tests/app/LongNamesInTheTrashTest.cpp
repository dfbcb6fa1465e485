#include "../aitools/engine/AIToolCaptureFixture.h"
#include "../apps/inventory/AppsRemovalFixture.h"
#include "../apps/startup/StartupScanFixture.h"
#include "aitools/engine/AIToolTrashCapture.h"
#include "apps/inventory/AppsPathNames.h"
#include "apps/startup/AppsStartupExecution.h"
#include "optimize/engine/OptimizeUserFS.h"
#include "platform/HomeLayout.h"
#include "platform/TrashLocation.h"
#include "platform/TrashMove.h"
#include "support/FileChecks.h"
#include "support/LongNames.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// What one mover did with an item of a long name.
struct LongNameMove {
    std::string source;
    std::optional<std::string> destination; // where it lies in the Trash, when it moved
    std::string reason; // why it stayed, when it did not
    std::string trashInfo; // the info folder of the Trash it went to
    std::shared_ptr<void> fixture; // kept until the checks are done
};

std::string contentsOf(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An application bundle of that name, uninstalled through the Apps removal.
LongNameMove removeApplication(const LongName &name)
{
    auto home = std::make_shared<RemovalHome>();
    const std::string bundle = endingIn(name, ".app").name;
    home->fixture.makeBundle("Applications/" + bundle, "com.example.long");
    const AppsConfiguration configuration = home->configuration();
    const RemovalHome::Reviewed reviewed = home->review(configuration);
    LongNameMove move {home->fixture / ("Applications/" + bundle), {}, {}, home->fixture / "Trash/info", home};
    AppsRemoval removal(configuration);
    AppsRemovalSelection selection;
    selection.binaryAppIDs = {move.source};
    const auto plan = removal.makePlan(reviewed.inventory, reviewed.associations, selection);
    if (!plan)
        return move.reason = plan.error().message(), move;
    const auto result = removal.remove(*plan, [](const AppsTrashReceipt &) {});
    if (!result)
        return move.reason = result.error().message(), move;
    for (const AppsTrashReceipt &receipt : result->receipts) {
        if (receipt.source != move.source)
            continue;
        if (receipt.status == AppsTrashStatus::trashed)
            move.destination = receipt.destination;
        else
            move.reason = receipt.message;
    }
    return move;
}

// A finished coding branch's folder of that name, tidied up by AI Tidy-Up.
LongNameMove tidyUp(const LongName &name)
{
    auto home = std::make_shared<AIToolCaptureFixture>();
    home->makeFolder(".cache/" + name.name);
    home->writeFile(".cache/" + name.name + "/notes", "notes");
    LongNameMove move {*home / (".cache/" + name.name), {}, {}, home->trash() + "/info", home};
    const auto receipt = AIToolTrashCapture::moveToTrash(
        home->reviewed(".cache/" + name.name, AIToolKind::worktree), home->configuration());
    if (!receipt)
        move.reason = receipt.error().sentence;
    else if (receipt->status == AIToolReceiptStatus::movedToTrash)
        move.destination = receipt->destination;
    else
        move.reason = receipt->message;
    return move;
}

// A login agent's plist of that name, removed from the startup items.
LongNameMove removeStartupItem(const LongName &name)
{
    auto home = std::make_shared<StartupScanFixture>();
    const std::string plist = endingIn(name, ".plist").name;
    home->writeAgent(plist, {{"Label", "com.example.long"}});
    LongNameMove move {home->agents() + "/" + plist, {}, {}, *home / "Trash/info", home};
    const auto scanned = home->startup(scriptedLaunchctl(home->verified())).scan({}, {});
    if (!scanned || scanned->items.size() != 1)
        return move.reason = "the scan did not list it", move;
    const auto moved = AppsStartupExecution::moveToTrash(scanned->items[0], {}, home->scanConfiguration(), {});
    if (moved)
        move.destination = *moved;
    else if (const auto *failure = std::get_if<AppsStartupTrashFailure>(&moved.error()))
        move.reason = failure->message;
    else
        move.reason = std::get<AppsError>(moved.error()).message();
    return move;
}

// A LaunchAgent plist of that name, moved by Optimize's clean-up of agents whose program is gone.
LongNameMove cleanUpAgent(const LongName &name)
{
    auto home = std::make_shared<TemporaryFolder>();
    const std::string plist = endingIn(name, ".plist").name;
    home->writeFile("Library/LaunchAgents/" + plist, "<plist/>");
    LongNameMove move {*home / ("Library/LaunchAgents/" + plist), {}, {}, *home / ".local/share/Trash/info", home};
    auto fs = OptimizeUserFS::open(home->path(), ::getuid());
    if (!fs)
        return move.reason = fs.error().message(), move;
    const auto entry = fs->metadata(move.source);
    if (!entry || !*entry)
        return move.reason = "the clean-up did not list it", move;
    const TrashLocation trash = TrashLocation::production(HomeLayout::forHome(home->path(), ::getuid()));
    const auto moved = fs->trash(**entry,
        OptimizeUserFS::trashOperation(
            trash, {}, [&move](const std::string &, const std::string &trashed) { move.destination = trashed; }));
    if (!moved)
        move.reason = moved.error().message();
    return move;
}

// Every mover takes an item of a long name under its own name in the Trash: the first free
// one, cut to leave room for ".trashinfo", listed with the item's whole old path.
TEST(LongNamesInTheTrash, MoversTakeALongNameShortened)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    struct Mover {
        const char *name;
        std::function<LongNameMove(const LongName &)> move;
    };
    const Mover movers[] = {
        {"Apps", removeApplication},
        {"AI Tidy-Up", tidyUp},
        {"Startup", removeStartupItem},
        {"Optimize", cleanUpAgent},
    };
    for (const Mover &mover : movers) {
        for (const LongName &name : longNames()) {
            SCOPED_TRACE(std::string(mover.name) + ", " + name.label);
            const LongNameMove move = mover.move(name);
            ASSERT_TRUE(move.destination) << move.reason;
            EXPECT_FALSE(exists(move.source));
            EXPECT_TRUE(exists(*move.destination));
            const std::string trashed = lastPathComponent(*move.destination);
            EXPECT_EQ(trashed, trashCandidate(lastPathComponent(move.source), 1, " "));
            const std::string info = contentsOf(move.trashInfo + "/" + trashed + ".trashinfo");
            EXPECT_NE(info.find("\nPath=" + TrashLocation::infoPath(move.source) + "\n"), std::string::npos) << info;
        }
    }
}

} // namespace
} // namespace quarnvel::test
