#pragma once

#include "apps/inventory/AppsFileRecord.h"
#include "apps/updates/check/AppsUpdateError.h"
#include "apps/updates/install/AppsUpdateZip.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

namespace quarnvel {

// An update archive opened once without following links, with the folder that holds it, so
// every later read and check names the very file the preflight judged.
class AppsUpdateZipPinnedArchive {
public:
    // Runs before every read of the archive, so a test can change the file between two reads.
    using ReadObserver = std::function<void()>;

    [[nodiscard]] static AppsUpdateResult<AppsUpdateZipPinnedArchive> pin(
        const std::string &path, ReadObserver beforeRead = {});

    [[nodiscard]] int fd() const { return m_fd.get(); }
    [[nodiscard]] int parentFD() const { return m_parentFD.get(); }
    [[nodiscard]] const std::string &name() const { return m_name; }

    // The descriptor and the name in the folder both still denote exactly this identity.
    [[nodiscard]] AppsUpdateResult<void> verify(const AppsFileRecord &identity) const;
    [[nodiscard]] bool denotes(const AppsFileRecord &identity) const;
    // Exactly count bytes at offset of a file whose expected length is size.
    [[nodiscard]] AppsUpdateResult<AppsUpdateZip::Bytes> read(
        std::int64_t offset, std::size_t count, std::int64_t size, std::stop_token stop = {}) const;
    // pread on the pinned descriptor.
    [[nodiscard]] AppsUpdateZip::Source source() const;

private:
    AppsUpdateZipPinnedArchive(UniqueFd fd, UniqueFd parentFD, std::string name, ReadObserver beforeRead);

    UniqueFd m_fd;
    UniqueFd m_parentFD;
    std::string m_name;
    ReadObserver m_beforeRead;
};

} // namespace quarnvel
