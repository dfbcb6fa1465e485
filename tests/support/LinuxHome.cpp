/*
 * Fills a folder with the files of a Linux desktop home and reports what was put in its cache.
 * makeLinuxHome lists the places, and Writer creates them, keeping the facts, the random generator
 * and the first error. Cache trees go through flat and nested, which count as they write; files
 * made directly with file() are not counted, so those that belong to the cache are added by hand.
 * A folder must be made before the files in it. Errors are looked at once, at the end.
 */
#include "support/LinuxHome.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t weekAndADay = 8 * 86'400;
// The large files and the installer have exactly this size, so file() makes them sparse.
constexpr std::int64_t largeBytes = 1 << 20;
constexpr std::int64_t perFolder = 50'000; // the most entries one flat cache folder gets

// After a failure file() does nothing and the first error is kept, so callers can go on without
// checking each step.
class Writer {
public:
    Writer(const std::string &root, std::uint64_t seed)
        : m_root(root)
        , m_random(seed)
    {
    }

    bool failed() const { return !m_error.empty(); }
    const std::string &error() const { return m_error; }
    LinuxHomeFacts &facts() { return m_facts; }

    // Makes missing parents too; a folder that already exists is no error.
    void folder(const std::string &relative)
    {
        std::error_code code;
        fs::create_directories(m_root + "/" + relative, code);
        if (code && m_error.empty())
            m_error = relative + ": " + code.message();
    }

    // A file of bytes, sparse from largeBytes on; aged seconds into the past when given.
    void file(const std::string &relative, std::int64_t bytes, std::int64_t aged = 0)
    {
        if (failed())
            return;
        const std::string path = m_root + "/" + relative;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool written = fd >= 0;
        // ftruncate sets the length without writing data, so large files take almost no disk
        // space.
        if (written && bytes >= largeBytes)
            written = ::ftruncate(fd, bytes) == 0;
        else if (written && bytes > 0)
            written = ::write(fd, std::string(static_cast<std::size_t>(bytes), 'c').data(),
                          static_cast<std::size_t>(bytes))
                == bytes;
        if (fd >= 0)
            ::close(fd);
        if (written && aged > 0) {
            timespec times[2] {};
            ::clock_gettime(CLOCK_REALTIME, &times[0]);
            // Access and modification time are both set back; with aged 0 the file keeps the time
            // of its creation.
            times[0].tv_sec -= aged;
            times[1] = times[0];
            written = ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
        }
        if (!written)
            m_error = relative + ": " + std::strerror(errno);
    }

    // A cache file as caches hold them: mostly empty or a few hundred bytes.
    void cacheFile(const std::string &relative)
    {
        // About one file in eight gets 200 to 3,199 bytes and the rest are empty. Only these sizes
        // depend on the seed; the names do not.
        const std::int64_t bytes = m_random() % 8 == 0 ? 200 + static_cast<std::int64_t>(m_random() % 3000) : 0;
        file(".cache/" + relative, bytes);
        ++m_facts.cacheEntries;
        m_facts.cacheBytes += bytes;
    }

    void cacheFolder(const std::string &relative)
    {
        folder(".cache/" + relative);
        ++m_facts.cacheEntries;
    }

    // count entries as flat folders of at most perFolder files, named like the browser's.
    void flat(const std::string &relative, std::int64_t count, const char *prefix)
    {
        // The folders themselves use up part of count. For 120,000 entries: a folder with 50,000
        // files, a second, named with suffix 1, with 50,000, and a third, with suffix 2, with
        // 19,997; 3 + 119,997 = 120,000.
        for (std::int64_t part = 0; count > 0 && !failed(); ++part) {
            const std::string dir = relative + (part == 0 ? "" : std::to_string(part));
            cacheFolder(dir);
            --count;
            const std::int64_t here = std::min(count, perFolder);
            for (std::int64_t i = 0; i < here; ++i)
                cacheFile(dir + "/" + prefix + hex(i));
            count -= here;
        }
    }

    // count entries in folders of fanout entries each, files at the leaves, as package
    // caches nest them.
    void nested(const std::string &relative, std::int64_t count, std::int64_t fanout)
    {
        // The folder is one of the count entries, which is why a child's share below includes the
        // child itself.
        cacheFolder(relative);
        std::int64_t remaining = count - 1;
        // The share of each child, rounded up so that at most fanout children are needed. For
        // count 200 and fanout 16, 199 remain and the share is 13: 15 folders of 13 entries (the
        // folder and 12 files) and a last one of 4 make 199.
        const std::int64_t budget = (remaining + fanout - 1) / fanout;
        for (std::int64_t i = 0; remaining > 0 && !failed(); ++i) {
            const std::string child = relative + "/" + hex(i);
            // What remains fits into one folder, so the children are files and the recursion ends.
            if (budget <= 1) {
                cacheFile(child);
                --remaining;
            } else {
                const std::int64_t here = std::min(budget, remaining);
                nested(child, here, fanout);
                remaining -= here;
            }
        }
    }

private:
    static std::string hex(std::int64_t value)
    {
        char text[17];
        // Multiplying by an odd number modulo 2^64 maps different values to different results, so
        // names never collide within a folder, yet they look scattered and are the same in every
        // run. The 16 digits and the final null fill text.
        std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value * 0x9E3779B97F4A7C15ull));
        return text;
    }

    std::string m_root;
    std::mt19937_64 m_random;
    LinuxHomeFacts m_facts;
    std::string m_error;
};

} // namespace

std::expected<LinuxHomeFacts, std::string> makeLinuxHome(const std::string &root, const LinuxHomeShape &shape)
{
    Writer w(root, shape.seed);
    for (const char *folder : {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Public", "Templates",
             "Videos", ".config", ".local/share", ".local/state", ".cache"})
        w.folder(folder);
    w.file(".config/user-dirs.dirs", 120);
    w.file("Documents/notes.txt", 2'000);
    w.file("Downloads/installer.deb", largeBytes);

    // Smaller requests are raised to 200 entries.
    const std::int64_t total = std::max<std::int64_t>(shape.cacheEntries, 200);
    // At least 8 entries, so small homes still have every cache: of 200 entries, 0.01 would be
    // only 2. The parts used below add up to 0.99.
    auto share = [&](double part) { return std::max<std::int64_t>(static_cast<std::int64_t>(total * part), 8); };
    w.flat("mozilla/firefox/a1b2c3d4.default-release/cache2/entries", share(0.24), "");
    // Needs the cache2 folder, which the call above made on the way to entries.
    w.cacheFile("mozilla/firefox/a1b2c3d4.default-release/cache2/index");
    w.flat("google-chrome/Default/Cache/Cache_Data", share(0.16), "f_");
    w.nested("google-chrome/Default/Code Cache/js", share(0.06), 64);
    w.flat("chromium/Default/Cache/Cache_Data", share(0.10), "f_");
    w.flat("thumbnails/normal", share(0.10), "t");
    w.flat("thumbnails/large", share(0.06), "t");
    w.nested("pip/http-v2", share(0.10), 16);
    w.nested("yarn/v6", share(0.12), 32);
    w.nested("mesa_shader_cache", share(0.04), 256);
    w.flat("fontconfig", share(0.01), "");
    w.folder(".cache/Quarnvel/tmp"); // ours: never an item, not counted
    w.file(".cache/Quarnvel/tmp/part", 500);
    // Alternates between the two browsers, so the default of 3 puts two in Firefox's cache and one
    // in Chrome's. Both folders exist from the flat calls above.
    for (std::int64_t i = 0; i < shape.largeFiles; ++i) {
        const char *cache = i % 2 == 0 ? "mozilla/firefox/a1b2c3d4.default-release/cache2/entries"
                                        : "google-chrome/Default/Cache/Cache_Data";
        w.file(".cache/" + std::string(cache) + "/large" + std::to_string(i), largeBytes);
        ++w.facts().cacheEntries;
        w.facts().cacheBytes += largeBytes;
    }
    // Eight days old and directly in .cache, counted by hand like the large files.
    w.file(".cache/session.log", 300, weekAndADay);
    ++w.facts().cacheEntries;
    w.facts().cacheBytes += 300;

    // Outside the cache folder: profiles, application data and state that stay.
    w.folder(".mozilla/firefox/a1b2c3d4.default-release");
    w.file(".mozilla/firefox/a1b2c3d4.default-release/places.sqlite", 5'000);
    w.folder(".config/google-chrome/Default/Cache/Cache_Data");
    w.file(".config/google-chrome/Default/Cache/Cache_Data/f_000001", 3'000);
    w.file(".config/google-chrome/Default/Login Data", 4'000);
    w.folder(".config/Cursor/Cache/Cache_Data");
    w.file(".config/Cursor/Cache/Cache_Data/f_000001", 6'000);
    w.folder(".config/Cursor/User");
    w.file(".config/Cursor/User/settings.json", 300);
    w.folder(".npm/_cacache/content-v2/sha512/ab");
    w.file(".npm/_cacache/content-v2/sha512/ab/cdef", 9'000);
    // The Chromium id is the one LinuxHomeFacts::runningBrowsers names; keep the two alike.
    for (const char *id : {"org.gimp.GIMP", "org.chromium.Chromium"}) {
        const std::string app = ".var/app/" + std::string(id);
        for (const char *part : {"/cache/fontconfig", "/config", "/data"})
            w.folder(app + part);
        w.file(app + "/cache/fontconfig/f.cache-9", 7'000);
        w.file(app + "/config/settings.ini", 200);
        w.file(app + "/data/state.db", 9'000);
    }
    w.folder(".local/share/keyrings");
    w.file(".local/share/keyrings/login.keyring", 1'000);
    w.folder(".local/state/wireplumber");
    w.file(".local/state/wireplumber/restore-stream", 400, weekAndADay);
    w.folder(".local/state/app");
    // Two logs are eight days old and today.log is fresh, so a test can tell them apart by age.
    w.file(".local/state/app/app.log", 4'000, weekAndADay);
    w.file(".local/state/app/app.log.1", 4'000, weekAndADay);
    w.file(".local/state/app/today.log", 100);
    w.folder(".ssh");
    w.file(".ssh/id_ed25519", 400);
    // The one check for everything above; on failure the counts are dropped, as they may include
    // files that were never made.
    if (w.failed())
        return std::unexpected(w.error());
    return w.facts();
}

} // namespace quarnvel::test
