#pragma once

#include "platform/SysError.h"
#include "platform/UniqueFd.h"

#include <memory>
#include <string>
#include <string_view>

namespace quarnvel {

// The system calls of a journal commit, one per step, so that tests can fail any of them.
class DesktopToolsJournalFiles {
public:
    virtual ~DesktopToolsJournalFiles() = default;
    // Exclusive, write-only, no-follow, 0600.
    [[nodiscard]] virtual SysResult<UniqueFd> createTemporary(int folder, const std::string &name);
    [[nodiscard]] virtual SysResult<void> writeAll(int fd, std::string_view bytes);
    [[nodiscard]] virtual SysResult<void> flush(int fd);
    [[nodiscard]] virtual SysResult<void> rename(int folder, const std::string &from, const std::string &to);
    [[nodiscard]] virtual SysResult<void> flushFolder(int folder);
    [[nodiscard]] virtual SysResult<void> remove(int folder, const std::string &name);

    [[nodiscard]] static std::shared_ptr<DesktopToolsJournalFiles> production();
};

} // namespace quarnvel
