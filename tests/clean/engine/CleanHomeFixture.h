#pragma once

#include "clean/engine/CleanItem.h"
#include "clean/engine/CleanScanConfiguration.h"
#include "clean/engine/CleanScanResult.h"
#include "support/TemporaryFolder.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quarnvel::test {

// A fixture home with the built-in locations and no simulator or supplemental discovery.
struct CleanHomeFixture {
    TemporaryFolder home;
    CleanScanConfiguration configuration;

    CleanHomeFixture();

    // Supplemental discovery with this user, the clock, every application installed and none running.
    void enableSupplementalCatalog();

    // Sets the modification time of an entry to ageSeconds before now.
    void age(const std::string &relative, std::int64_t ageSeconds) const;
    // A sparse file of the given logical size.
    void sparse(const std::string &relative, std::int64_t bytes) const;

    // Scans, failing the test on an error.
    [[nodiscard]] CleanScanResult scan() const;
    [[nodiscard]] static const CleanItem *item(const CleanScanResult &result, const std::string &path);
    // Issues as (path relative to the home, message).
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> issues(const CleanScanResult &result) const;
    // Everything below a folder of the home, links not followed: "dir", "file:" + contents, "link:" + target.
    [[nodiscard]] std::map<std::string, std::string> tree(const std::string &relative) const;

    // Item paths relative to the home, in result order.
    [[nodiscard]] std::vector<std::string> items(const CleanScanResult &result) const;
};

} // namespace quarnvel::test
