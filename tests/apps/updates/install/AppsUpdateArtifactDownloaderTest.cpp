/*
 * Downloads images from a loopback HTTPS server into a temporary folder and checks the resulting
 * file or the error sentence. The fixture's download() builds a new downloader for each call from
 * the current configuration and partialFile members, so a test changes those first. It also
 * records the progress steps of that call. Listing the artifact folder afterwards shows whether a
 * failed, cancelled or refused download left anything behind.
 */
#include "apps/updates/install/AppsUpdateArtifactDownloader.h"

#include "support/HttpsTestServer.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::HttpsRoute;
using test::HttpsTestServer;

class AppsUpdateArtifactDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // server.
        ASSERT_TRUE(server.started()) << "the loopback HTTPS server did not start (openssl missing?)";
        configuration.transport = server.transport();
        // Has to exist before the first download, and leftovers() would throw without it.
        folder.makeFolder("artifact", 0700);
    }

    AppsUpdateResult<void> download(const std::string &path, std::stop_token stop = {})
    {
        // After a call, progress holds the steps of that download alone.
        progress.clear();
        // The callback refers to the fixture's own vector, which outlives the downloader made
        // here.
        AppsUpdateArtifactDownloader downloader(
            destination(), [&](const AppsUpdateInstallProgress &step) { progress.push_back(step); }, configuration,
            partialFile);
        return downloader.fetch(AppsUpdateURL::parse("https://updates.test" + path).value(), stop);
    }

    [[nodiscard]] std::string destination() const { return folder / "artifact/artifact.dmg"; }
    // The directory iterator skips "." and ".." but lists other dot files, so a hidden partial
    // file shows up as well.
    [[nodiscard]] std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(folder / "artifact"))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // Comparing text instead of a flag makes a failed check print the actual error.
    static std::string sentence(const AppsUpdateResult<void> &result)
    {
        return result ? std::string("success") : result.error().message();
    }

    HttpsTestServer server;
    test::TemporaryFolder folder;
    AppsUpdateLoaderConfiguration configuration;
    AppsUpdateArtifactDownloader::PartialFile partialFile = AppsUpdateArtifactDownloader::PartialFile::unnamedWherePossible;
    std::vector<AppsUpdateInstallProgress> progress;
};

TEST_F(AppsUpdateArtifactDownloaderTest, ADownloadBecomesAnOwnerOnlyFileWithProgress)
{
    HttpsRoute image;
    // 3 << 20 is 3,145,728 bytes, or 3 MiB.
    image.generatedBytes = 3 << 20;
    server.route("/app.dmg", image);
    ASSERT_EQ(sentence(download("/app.dmg")), "success");
    struct stat info { };
    // lstat does not follow links, so a symbolic link at the destination would fail the next
    // check.
    ASSERT_EQ(::lstat(destination().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The mask also covers the setuid, setgid and sticky bits, so none of them may be set.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(info.st_size, 3 << 20);
    // One link means that no second name for the image is left, not even outside this folder.
    EXPECT_EQ(info.st_nlink, 1u);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), AppsUpdateInstallProgress(AppsUpdateDownloading {3 << 20, 3 << 20}));
    EXPECT_EQ(leftovers(), std::vector<std::string> {"artifact.dmg"});
    // The host header has to be the only one sent. Any added header, such as a user agent, fails
    // here.
    EXPECT_TRUE(server.requests().front().headers == std::vector<std::string> {"host: updates.test"});

    // Unknown length: progress without a total.
    image.chunked = true;
    server.route("/chunked.dmg", image);
    // The second download needs a free destination, since an existing file makes it fail.
    ASSERT_EQ(::unlink(destination().c_str()), 0);
    ASSERT_EQ(sentence(download("/chunked.dmg")), "success");
    EXPECT_EQ(progress.back(), AppsUpdateInstallProgress(AppsUpdateDownloading {3 << 20, std::nullopt}));
}

TEST_F(AppsUpdateArtifactDownloaderTest, BadAnswersEndInTheirSentencesAndLeaveNoImage)
{
    HttpsRoute toHttp;
    toHttp.status = 302;
    toHttp.headers = {"Location: http://updates.test/app.dmg"};
    server.route("/insecure", toHttp);
    HttpsRoute missing;
    missing.status = 404;
    missing.body = "no such file";
    server.route("/missing", missing);
    HttpsRoute huge;
    // One byte above the limit is the smallest length that has to be refused.
    huge.announcedLength = AppsUpdateArtifactDownloader::limit + 1;
    server.route("/huge", huge);
    // A default route answers successfully with no bytes. The transfer itself works, and the check
    // of the finished file rejects it.
    server.route("/empty", HttpsRoute {});
    HttpsRoute stalled;
    stalled.generatedBytes = 100;
    // Stops after 10 of 100 bytes, so only the idle timeout can end this download.
    stalled.stallAfter = 10;
    server.route("/stalled", stalled);
    // Shortens the wait for the stalled route, which is fetched once for each kind of partial
    // file.
    configuration.idleSeconds = 1;

    struct Case {
        const char *path;
        const char *sentence;
    };
    const Case cases[] = {
        {"/insecure", "The update download redirected to an unsupported URL."},
        {"/missing", "The update download failed."},
        {"/huge", "The update download exceeds the 8 GB limit."},
        {"/empty", "The downloaded image is not a valid owned file."},
        {"/stalled", "The request timed out."},
    };
    // Also as on a file system that refuses unnamed files (NFS, CIFS, FUSE): the named
    // partial file goes with every failure.
    using PartialFile = AppsUpdateArtifactDownloader::PartialFile;
    // Both kinds must give the same sentences and an empty folder, so the way the partial file is
    // kept never shows in the result.
    for (const PartialFile kind : {PartialFile::unnamedWherePossible, PartialFile::named}) {
        partialFile = kind;
        for (const Case &c : cases) {
            EXPECT_EQ(sentence(download(c.path)), c.sentence) << c.path;
            EXPECT_TRUE(leftovers().empty()) << c.path;
        }
    }
    partialFile = PartialFile::unnamedWherePossible;
    // The announced 8 GiB + 1 is stopped before any progress is reported.
    EXPECT_EQ(sentence(download("/huge")), "The update download exceeds the 8 GB limit.");
    EXPECT_TRUE(progress.empty());
}

TEST_F(AppsUpdateArtifactDownloaderTest, AFailedWriteEndsTheDownloadAndLeavesNoImage)
{
    HttpsRoute image;
    // 8 MiB against a limit of 1 MiB, so the write has to fail partway.
    image.generatedBytes = 8 << 20;
    server.route("/app.dmg", image);
    // A file size limit makes the second MiB's write fail with EFBIG instead of a signal.
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Only the soft limit changes. The hard limit stays, which lets the process raise the soft one
    // again afterwards.
    rlimit limited = before;
    limited.rlim_cur = 1 << 20;
    // By default SIGXFSZ ends the process. While it is ignored, the write returns EFBIG instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Kept in a variable and checked later: limit and signal handler belong to the whole process,
    // and an ASSERT at this point could return before they are restored.
    const auto result = download("/app.dmg");
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "The update download could not be saved in its folder.");
    ASSERT_TRUE(result.error().apps());
    EXPECT_EQ(result.error().apps()->code, EFBIG);
    EXPECT_TRUE(leftovers().empty());
}

// Where unnamed files are refused, a cancelled download, one refused by an existing
// destination and a finished one leave no partial file either.
TEST_F(AppsUpdateArtifactDownloaderTest, ANamedPartialFileNeverStays)
{
    partialFile = AppsUpdateArtifactDownloader::PartialFile::named;
    std::stop_source cancel;
    HttpsRoute cancelled;
    cancelled.generatedBytes = 100;
    // The stall keeps the transfer open, so it cannot finish before the stop request is noticed.
    cancelled.stallAfter = 10;
    // Stops from the server's side once the request has arrived, so the download is already under
    // way.
    cancelled.onRequest = [&cancel] { cancel.request_stop(); };
    server.route("/cancelled", cancelled);
    HttpsRoute image;
    image.generatedBytes = 1 << 20;
    server.route("/app.dmg", image);

    const auto stopped = download("/cancelled", cancel.get_token());
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().isCancelled()) << stopped.error().message();
    EXPECT_TRUE(leftovers().empty());
    // Occupies the destination, so the next download has to fail and clear away its own partial
    // file without touching this one.
    folder.writeFile("artifact/artifact.dmg", "earlier", 0600);
    EXPECT_FALSE(download("/app.dmg"));
    EXPECT_EQ(leftovers(), std::vector<std::string> {"artifact.dmg"});
    EXPECT_EQ(folder.readFile("artifact/artifact.dmg"), "earlier");
    ASSERT_EQ(::unlink(destination().c_str()), 0);
    ASSERT_EQ(sentence(download("/app.dmg")), "success");
    EXPECT_EQ(leftovers(), std::vector<std::string> {"artifact.dmg"});
}

TEST_F(AppsUpdateArtifactDownloaderTest, AnExistingDestinationIsNeverReplaced)
{
    folder.writeFile("artifact/artifact.dmg", "earlier", 0600);
    HttpsRoute image;
    image.body = "new image";
    server.route("/app.dmg", image);
    const auto result = download("/app.dmg");
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().apps());
    // The system's error code is kept, so a caller can tell an occupied destination from other
    // failures.
    EXPECT_EQ(result.error().apps()->code, EEXIST);
    EXPECT_EQ(folder.readFile("artifact/artifact.dmg"), "earlier");
}

TEST_F(AppsUpdateArtifactDownloaderTest, CancellationBeatsASizeFailure)
{
    std::stop_source stop;
    HttpsRoute huge;
    huge.announcedLength = AppsUpdateArtifactDownloader::limit + 1;
    // By the time the answer with the excessive length arrives, the stop is already requested.
    // Both failures apply, and the cancellation has to be the one reported.
    huge.onRequest = [&] { stop.request_stop(); };
    server.route("/huge", huge);
    const auto result = download("/huge", stop.get_token());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().apps() && result.error().apps()->isCancelled()) << result.error().message();

    std::stop_source before;
    before.request_stop();
    const auto early = download("/huge", before.get_token());
    ASSERT_FALSE(early);
    EXPECT_TRUE(early.error().apps() && early.error().apps()->isCancelled());
    // The one connection belongs to the first download. The second was stopped beforehand and must
    // not reach the server.
    EXPECT_EQ(server.connections(), 1);
}

} // namespace
} // namespace quarnvel
