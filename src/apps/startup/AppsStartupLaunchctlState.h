#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// What the launchd stand-in records of one domain: the persistent overrides and the jobs
// loaded into it. Jobs are recorded, never run. The overrides live in the state file; each
// job in a small file of its own, so a print reads a few hundred bytes however large the
// domain is (the state files of earlier versions also hold the jobs).
struct AppsStartupLaunchctlState {
    std::map<std::string, bool> disabled; // label to disabled; kept when a job is booted out
    std::map<std::string, std::string> jobs; // label to the property list it was loaded from

    // Nothing when the bytes are not a state this tool wrote (a damaged file).
    [[nodiscard]] static std::optional<AppsStartupLaunchctlState> decode(std::string_view bytes);
    // The file a job was loaded from, read without keeping the rest: a print answers one label.
    // Nothing when the label is not loaded or the state is damaged, as decode would find it.
    [[nodiscard]] static std::optional<std::string> loadedJob(std::string_view bytes, std::string_view label);
    [[nodiscard]] std::string encode() const;

    struct Job {
        std::string label;
        std::string path;

        bool operator==(const Job &) const = default;
    };
    // A label is its job's file name; one too long for a name is shortened and given a hash.
    [[nodiscard]] static std::string jobFileName(std::string_view label);
    [[nodiscard]] static std::string encodeJob(const Job &job);
    // Nothing when the bytes are not a job file this tool wrote.
    [[nodiscard]] static std::optional<Job> decodeJob(std::string_view bytes);

    bool operator==(const AppsStartupLaunchctlState &) const = default;
};

} // namespace quarnvel
