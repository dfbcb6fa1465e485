/*
 * Builds a throwaway system tree under a uniquely named temporary root and inspects it with the
 * real filesystem code. Its clock is fixed, so the ages given to files by the write helpers do not
 * depend on when a test runs.
 */
#include "CleanSystemFixture.h"

#include "clean/system/CleanSystemFilesystem.h"
#include "foundation/Uuid.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {

CleanSystemFixture::CleanSystemFixture()
    : root(folder / ("QuarnvelCleanSystemFixture-" + Uuid::random().toString()))
    , now(std::chrono::system_clock::from_time_t(1'800'000'000))
    , configuration {::getuid(), now, 1000, 64, root}
{
    ::mkdir(root.c_str(), 0700);
    // writeFile takes paths relative to the folder, so its prefix and one slash are cut off: with
    // folder /t, the root /t/Q becomes Q.
    folder.writeFile(root.substr(folder.path().size() + 1) + "/.fixture-owner", "");
    // An empty process table: nothing holds a log open.
    for (const char *source : {"var/log/journal", "var/lib/systemd/coredump", "proc"})
        folder.makeFolder(root.substr(folder.path().size() + 1) + "/" + source);
}

void CleanSystemFixture::write(const std::string &relative, const std::string &contents) const
{
    folder.writeFile(root.substr(folder.path().size() + 1) + "/" + relative, contents);
}

void CleanSystemFixture::writeAged(
    const std::string &relative, const std::string &contents, std::int64_t ageSeconds) const
{
    write(relative, contents);
    setAge(relative, ageSeconds);
}

void CleanSystemFixture::setAge(
    const std::string &relative, std::int64_t ageSeconds, std::int64_t extraNanoseconds) const
{
    // Counted back from the fixed clock: an age of 60 gives 1799999940.
    const std::int64_t modified = std::chrono::system_clock::to_time_t(now) - ageSeconds;
    const timespec times[2] = {{static_cast<time_t>(modified), static_cast<long>(extraNanoseconds)},
        {static_cast<time_t>(modified), static_cast<long>(extraNanoseconds)}};
    // Sets a symlink's own time, not its target's.
    ASSERT_EQ(::utimensat(AT_FDCWD, (*this / relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << relative;
}

CleanSystemSnapshot CleanSystemFixture::inspect(CleanSystemSourceID source) const
{
    auto snapshot = CleanSystemFilesystem(configuration).inspect(source);
    // A failed inspection fails the test but still returns an empty snapshot.
    EXPECT_TRUE(snapshot) << snapshot.error().message();
    return snapshot ? *snapshot : CleanSystemSnapshot {};
}

} // namespace quarnvel::test
