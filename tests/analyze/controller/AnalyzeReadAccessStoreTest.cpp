/*
 * Exercises the store that remembers which home folders the user allowed to be measured, from
 * adding them to resolving them again and handing them to a scan. Grants are kept as JSON bytes
 * under one key of a property list, so the tests reload by building another store over the same
 * defaults, and damage the data by writing that key directly. Counting and resolving are separate
 * steps: a remembered grant still counts when its folder no longer matches. The last test goes
 * through the controller, where changing grants starts a new scan.
 */
#include "AnalyzeControllerFixture.h"

#include "analyze/controller/AnalyzeReadAccessStore.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <filesystem>

namespace quarnvel::test {
namespace {

namespace fs = std::filesystem;

// Member order matters: the configuration is made from the fixture and the defaults from the
// preferences folder, so each must be declared after what it uses.
struct GrantFixture {
    AnalyzeFixture fixture;
    AnalyzeScanConfiguration configuration = fixture.configuration();
    TemporaryFolder preferences;
    std::shared_ptr<PropertyListStore> defaults
        = std::make_shared<PropertyListStore>(preferences / "com.quarnvel.app.plist");

    // Creates the folder on disk as well as naming it, because a grant is tied to an existing
    // folder and not just to a path.
    FileUrl folder(const std::string &relative) const
    {
        fixture.makeFolder("Users/current/" + relative);
        return FileUrl::directory(configuration.home().path + "/" + relative);
    }
    std::vector<FileUrl> folders(int count, const std::string &prefix) const
    {
        std::vector<FileUrl> list;
        for (int index = 0; index < count; ++index)
            list.push_back(folder(prefix + std::to_string(index)));
        return list;
    }
};

TEST(AnalyzeReadAccessStore, RefusesWhatCannotBeGranted)
{
    GrantFixture g;
    // The link is made before its target exists, which a symbolic link allows; the target follows
    // on the next line.
    g.fixture.makeSymlink(g.configuration.home().path + "/real", "Users/current/linked");
    (void)g.folder("real");
    struct Case {
        const char *name;
        std::vector<FileUrl> chosen;
        std::string expected; // "" for any refusal of the opening
    };
    // The count limits are 1 and 32, so 0 and 33 folders fail. The dot-dot path begins with the
    // home's path but leads back to the home itself, which is refused too. The link lies inside
    // the home and is refused at a later step, so its message is left open.
    const Case cases[] = {
        {"none", {}, "Choose between one and 32 folders."},
        {"33 folders", g.folders(33, "many"), "Choose between one and 32 folders."},
        {"the home itself", {g.configuration.home()}, "Choose specific folders inside your own home."},
        {"outside the home", {g.configuration.applications()}, "Choose specific folders inside your own home."},
        {"line break", {FileUrl::directory(g.configuration.home().path + "/a\nb")},
            "Choose specific folders inside your own home."},
        {"dot-dot", {FileUrl::directory(g.configuration.home().path + "/real/..")},
            "Choose specific folders inside your own home."},
        {"through a link", {FileUrl::directory(g.configuration.home().path + "/linked")}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AnalyzeReadAccessStore store(g.defaults);
        const auto added = store.add(c.chosen, g.configuration);
        ASSERT_FALSE(added.has_value());
        if (!c.expected.empty()) {
            EXPECT_EQ(added.error().message(), c.expected);
        }
        EXPECT_EQ(store.count(), 0u);
        // A refused add must leave no trace, neither in memory nor as a stored key.
        EXPECT_FALSE(g.defaults->value(AnalyzeReadAccessStore::key).has_value());
    }
}

TEST(AnalyzeReadAccessStore, RemembersGrantsAndResolvesOnlyTheSameFolders)
{
    GrantFixture g;
    const FileUrl kept = g.folder("Library/Mail");
    const FileUrl replaced = g.folder("Documents/Work");
    {
        // The block ends this store's life, so the checks below depend on what it wrote to the
        // defaults.
        AnalyzeReadAccessStore store(g.defaults);
        ASSERT_TRUE(store.add({replaced, kept}, g.configuration).has_value());
    }
    fs::remove(replaced.path);
    fs::create_directory(replaced.path); // same path, another folder

    AnalyzeReadAccessStore reloaded(g.defaults);
    // Both grants are still remembered; the recreated folder drops out when grants are resolved,
    // not when they are loaded.
    EXPECT_EQ(reloaded.count(), 2u);
    const auto resolved = reloaded.resolvedGrants(g.configuration);
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_EQ(resolved.begin()->first, kept);

    // 30 remembered plus 3 new ones is too many, and changes nothing.
    AnalyzeReadAccessStore full(g.defaults);
    ASSERT_TRUE(full.add(g.folders(28, "f"), g.configuration).has_value());
    EXPECT_EQ(full.count(), 30u);
    // 30 + 3 = 33 is over 32. The add is all or nothing: it does not take the two folders that
    // would still fit.
    const auto refused = full.add(g.folders(3, "extra"), g.configuration);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
        "Up to 32 folders can be remembered. Forget selected folders before adding more.");
    // A store built afresh reads the persisted list, so this shows that the refusal did not alter
    // it either.
    EXPECT_EQ(AnalyzeReadAccessStore(g.defaults).count(), 30u);

    full.clear();
    EXPECT_EQ(AnalyzeReadAccessStore(g.defaults).count(), 0u);
}

TEST(AnalyzeReadAccessStore, AFolderNameThatIsNotUtf8ResolvesAfterARestart)
{
    GrantFixture g;
    // A lone 0xE9 byte at the end of a name is not valid UTF-8, and JSON text must be. The path
    // therefore has to survive storage byte for byte, and stay distinct from its plain neighbour
    // "cafe".
    const FileUrl latin = g.folder("caf\xE9");
    const FileUrl plain = g.folder("cafe");
    ASSERT_TRUE(AnalyzeReadAccessStore(g.defaults).add({latin, plain}, g.configuration).has_value());
    const AnalyzeReadAccessStore reloaded(g.defaults);
    const auto resolved = reloaded.resolvedGrants(g.configuration);
    EXPECT_EQ(resolved.size(), 2u);
    EXPECT_TRUE(resolved.contains(latin));
    EXPECT_TRUE(resolved.contains(plain));
}

TEST(AnalyzeReadAccessStore, IgnoresAStoredValueItCannotTrust)
{
    GrantFixture g;
    std::string manyGrants = "[";
    for (int index = 0; index < 33; ++index) {
        manyGrants += std::string(index ? "," : "")
            + R"({"path":"/x","device":1,"inode":2,"bookmark":"","securityScoped":false})";
    }
    manyGrants += "]";
    // In order: one byte more than 1 MiB, JSON cut off in the middle, 33 grants where 32 is the
    // maximum, and a grant without its bookmark field.
    const std::string cases[] = {
        std::string(1'048'577, ' '),
        "[{\"path\":",
        manyGrants,
        R"([{"path":"/x","device":1,"inode":2,"securityScoped":false}])",
    };
    for (const std::string &stored : cases) {
        ASSERT_TRUE(g.defaults->setValue(AnalyzeReadAccessStore::key, PlistData {stored}).has_value());
        EXPECT_EQ(AnalyzeReadAccessStore(g.defaults).count(), 0u);
        // Loading must not overwrite or delete a value it ignores.
        EXPECT_EQ(g.defaults->value(AnalyzeReadAccessStore::key), PlistValue(PlistData {stored}));
    }
}

TEST(AnalyzeReadAccessStore, LeavesOutAGrantWhoseHandleNoLongerMatches)
{
    GrantFixture g;
    const FileUrl folder = g.folder("Projects");
    ASSERT_TRUE(AnalyzeReadAccessStore(g.defaults).add({folder}, g.configuration).has_value());
    const std::optional<PlistValue> value = g.defaults->value(AnalyzeReadAccessStore::key);
    const PlistData *stored = value ? value->get<PlistData>() : nullptr;
    ASSERT_TRUE(stored);
    auto grants = nlohmann::json::parse(stored->bytes);
    // The bookmark is base64 around a second JSON object, so it is decoded here to change one
    // field of the handle at a time.
    const QByteArray handle = QByteArray::fromBase64(QByteArray::fromStdString(grants[0]["bookmark"]));
    const std::string cases[] = {"mountId", "inode", "path"};
    for (const std::string &field : cases) {
        SCOPED_TRACE(field);
        auto changed = nlohmann::json::parse(handle.toStdString());
        // Numbers move by one and the path is replaced, so the handle stays well formed and
        // differs in just the field under test.
        changed[field] = field == "path" ? nlohmann::json("2f") : nlohmann::json(changed[field].get<std::uint64_t>() + 1);
        auto edited = grants;
        edited[0]["bookmark"] = QByteArray::fromStdString(changed.dump()).toBase64().toStdString();
        ASSERT_TRUE(g.defaults->setValue(AnalyzeReadAccessStore::key, PlistData {edited.dump()}).has_value());
        const AnalyzeReadAccessStore reloaded(g.defaults);
        // The outer record still parses, so the grant counts; the mismatch shows up when it is
        // resolved.
        EXPECT_EQ(reloaded.count(), 1u);
        EXPECT_TRUE(reloaded.resolvedGrants(g.configuration).empty());
    }
}

TEST(AnalyzeControllerReadAccess, GrantsReachTheNextScanAndWaitForOtherWork)
{
    AnalyzeControllerFixture f;
    std::vector<std::string> offered;
    // Stands in for the folder dialog: it records the texts offered and answers at once, within
    // the call, with one folder.
    f.dependencies.chooseFolders = [&](const std::string &title, const std::string &message,
                                       const std::string &start, auto done) {
        offered.push_back(title);
        offered.push_back(message);
        offered.push_back(start);
        done({f.fixture.home() + "/Library/Mail"});
    };
    f.fixture.makeFolder("Users/current/Library/Mail");
    AnalyzeController &controller = f.make();

    controller.chooseReadFolders();
    EXPECT_EQ(offered,
        (std::vector<std::string> {"Choose folders to measure",
            "Choose folders in your home folder to measure exactly. Quarnvel only reads their sizes.",
            controller.configuration().home().path}));
    EXPECT_TRUE(controller.hasReadAccessGrants());
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 1; }));
    EXPECT_EQ(f.scans.call(0).configuration.reviewedReadGrants().size(), 1u);

    // While the scan runs nothing changes; during another feature's exclusive work the user is told.
    controller.clearReadFolders();
    EXPECT_TRUE(controller.hasReadAccessGrants());
    // The first scan has to be answered and settled before the next step, so that the refusal
    // below comes from the other operation and not from the scan.
    f.scans.answer(0, folderResult(AnalyzeLocation::wholeDisk(), 2));
    ASSERT_TRUE(f.settled());
    const auto other = f.operations.begin(AppOperationKind::trashFromAnalyze, AppOperationAccess::exclusive);
    ASSERT_TRUE(other.has_value());
    controller.clearReadFolders();
    EXPECT_TRUE(controller.hasReadAccessGrants());
    EXPECT_EQ(controller.errorTitle(), "Couldn't change folder access");
    EXPECT_EQ(controller.errorMessage(), "Wait for the current task to finish, then try again.");
    f.operations.end(*other);

    // With nothing else running the same call succeeds, and a second scan starts without any
    // grants.
    controller.clearReadFolders();
    EXPECT_FALSE(controller.hasReadAccessGrants());
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 2; }));
    EXPECT_TRUE(f.scans.call(1).configuration.reviewedReadGrants().empty());
}

} // namespace
} // namespace quarnvel::test
