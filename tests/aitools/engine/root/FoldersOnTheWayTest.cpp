#include "aitools/engine/AIToolFS.h"
#include "apps/inventory/AppsRemovalFilesystem.h"
#include "platform/NoFollowPath.h"
#include "platform/fs/AbsolutePathFS.h"
#include "support/AccountRun.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::TemporaryFolder;

constexpr uid_t nobody = 65534;

// What a descriptor of a folder lists, or why it could not.
std::string listed(int folderFd)
{
    auto names = AbsolutePathFS::names(folderFd, 10);
    return names ? (names->empty() ? std::string("nothing") : names->front()) : names.error().message();
}

// A home of mode 0711, as `chmod 711 ~` leaves it, can be entered by another account but not
// listed: every walk from "/" to a folder inside it reaches that folder and lists it. Root reads
// every folder, so the walks run as an account that owns only the folder inside.
TEST(FoldersOnTheWay, AHomeThatCanBeEnteredButNotListedStopsNoWalk)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to walk as another account";
    struct Case {
        const char *name;
        std::function<std::string(const std::string &home, const std::string &folder)> walk;
    };
    const Case cases[] = {
        {"a tool folder AI Tidy-Up lists",
            [](const std::string &home, const std::string &folder) {
                AIToolConfiguration configuration;
                configuration.home = home;
                configuration.uid = nobody;
                configuration.maximumEntries = 10;
                auto names = AIToolFS::names(folder, configuration);
                return names ? (names->empty() ? std::string("nothing") : names->front()) : names.error().message();
            }},
        {"a program folder an Apps removal pins",
            [](const std::string &, const std::string &folder) {
                auto chain = AppsRemovalFilesystem::openChain(folder);
                return chain ? listed(chain->last()) : chain.error().message();
            }},
        {"a folder opened from the root without following links",
            [](const std::string &, const std::string &folder) {
                auto opened = nofollow::openFromRoot(folder);
                return opened ? listed(opened->get()) : "failed at " + opened.error().name;
            }},
    };
    for (const Case &c : cases) {
        const TemporaryFolder root;
        root.writeFile("home/program/entry", "data");
        const std::string home = root / "home";
        const std::string folder = root / "home/program";
        ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(home.c_str(), 0711), 0);
        ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown((root / "home/program/entry").c_str(), nobody, nobody), 0);
        const std::string said = test::textAs({nobody, nobody, ""}, [&] { return c.walk(home, folder); });
        EXPECT_EQ(said, "entry") << c.name;
    }
}

} // namespace
} // namespace quarnvel
