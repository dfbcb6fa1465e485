#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <string>

namespace quarnvel::test {

// How large a generated Linux home is: the entries below its cache folder (about), and
// whether its logs, Flatpak data and profiles are there too.
struct LinuxHomeShape {
    std::int64_t cacheEntries = 2'000;
    std::int64_t largeFiles = 3; // of the browsers' caches, 1 MiB each, sparse
    std::uint64_t seed = 1;
};

// What a generated home holds and how a test runs it.
struct LinuxHomeFacts {
    std::int64_t cacheEntries = 0; // entries below ~/.cache, the folder itself not counted
    std::int64_t cacheBytes = 0; // logical bytes of its files
    // Identities of the browsers a running-browser case has running: Firefox by its
    // executable, Chromium as a Flatpak.
    std::set<std::string> runningBrowsers {"firefox", "org.chromium.Chromium"};
};

// A home below root shaped like a Linux desktop's: the XDG user folders; in ~/.cache the
// caches of Firefox (cache2 entries), Chrome and Chromium (Cache_Data, Code Cache, GPUCache),
// thumbnails, pip, yarn, fontconfig, mesa and this application's own folder; npm's cache;
// browser profiles (~/.mozilla, ~/.config/google-chrome/Default) that hold caches of their
// own; Cursor's caches in ~/.config; Flatpak applications with cache, config and data; logs
// in ~/.local/state, a week old and fresh. Mostly small and empty files, as caches are, with
// a few large sparse ones. The same shape and seed give the same home; root must exist.
[[nodiscard]] std::expected<LinuxHomeFacts, std::string> makeLinuxHome(
    const std::string &root, const LinuxHomeShape &shape = {});

} // namespace quarnvel::test
