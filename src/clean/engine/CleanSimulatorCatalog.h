#pragma once

#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanKinds.h"
#include "clean/engine/CleanScanConfiguration.h"
#include "clean/engine/CleanScanIssue.h"
#include "clean/engine/CleanScanRoot.h"
#include "platform/fs/FileRecord.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

// The generated folders of shut-down simulator devices, each proven to belong to the
// user and named after its device, runtime and role.
struct CleanSimulatorCatalog {
    CleanSimulatorCatalog() = delete;

    enum class Kind { simulatorAssetStore, simulatorLogs, simulatorCaches };

    struct DeviceIdentity {
        std::string uuid; // the device folder's name
        FileRecord directory; // relative path empty
        FileRecord plist; // relative path "device.plist"
        bool operator==(const DeviceIdentity &) const = default;
    };

    struct Candidate {
        std::string url;
        std::string displayName; // the device's
        std::string devicePlistURL;
        DeviceIdentity deviceIdentity;
        Kind kind = Kind::simulatorCaches;

        // The scan root that stands for the candidate.
        [[nodiscard]] CleanScanRoot root() const;
        bool operator==(const Candidate &) const = default;
    };

    struct Discovery {
        std::vector<Candidate> candidates; // ascending by path
        std::vector<CleanScanIssue> issues;
    };

    // Fails only on cancellation and when the home cannot be opened.
    [[nodiscard]] static CleanResult<Discovery> discover(const CleanScanConfiguration &configuration, uid_t uid,
        std::int64_t maximumDevices, std::int64_t maximumPlistBytes, std::stop_token stop = {});
    // The candidate for a reviewed folder while it is still exactly one of the reviewed
    // folders of an eligible device owned by uid; otherwise the reason.
    [[nodiscard]] static CleanResult<Candidate> validateCandidate(const std::string &url, const std::string &home,
        uid_t uid, std::int64_t maximumPlistBytes, std::stop_token stop = {},
        CleanCandidateCheck check = CleanCandidateCheck::item);

    // "Caches", "Temporary files", …; any other name comes back as it is.
    [[nodiscard]] static std::string folderLabel(const std::string &url);
    // "iOS 17.2" for an identifier ending in iOS-17-2.
    [[nodiscard]] static std::optional<std::string> runtimeDisplayName(std::string_view identifier);
};

[[nodiscard]] std::string_view toString(CleanSimulatorCatalog::Kind kind);

} // namespace quarnvel
