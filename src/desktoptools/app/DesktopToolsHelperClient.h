#pragma once

#include "desktoptools/helper/DesktopToolsAction.h"
#include "desktoptools/helper/DesktopToolsError.h"
#include "desktoptools/helper/DesktopToolsReceipt.h"
#include "foundation/ChildProcessRunning.h"
#include "foundation/Uuid.h"
#include "platform/RawStat.h"
#include "privileged/HelperLayout.h"

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

class CommandAllowList;
class PropertyListStore;

// The application's side of the root desktop helper. Every call blocks; the controller
// runs them off the main thread, one at a time.
class DesktopToolsPrivilegedServing {
public:
    virtual ~DesktopToolsPrivilegedServing() = default;
    // The helper file and its protected folders are safe to run through sudo.
    [[nodiscard]] virtual bool installed() = 0;
    // The installed file is the one this application installed for the current protocol,
    // and the code running now is the one it approved.
    [[nodiscard]] virtual bool current() = 0;
    [[nodiscard]] virtual DesktopToolsResult<DesktopToolsReceipt> perform(
        DesktopToolsAction action, const Uuid &lease, bool endAfterCooling)
        = 0;
    // Asks for the administrator password until stop, which ends the prompt; success means
    // the installer printed its marker.
    [[nodiscard]] virtual DesktopToolsResult<void> install(std::stop_token stop) = 0;
};

class DesktopToolsHelperClient final : public DesktopToolsPrivilegedServing {
public:
    static constexpr std::string_view recordKey = "desktopHelperInstalledBuild";
    static constexpr std::string_view protocol = "2";
    static constexpr std::int64_t maximumExecutableSize = 134'217'728;

    struct Setup {
        std::string helperExecutable;
        std::vector<std::string> protectedFolders; // each reached without a link from "/"
        std::uint32_t ownerUid = 0; // who must own the helper and its folders
        std::string sudo;
        std::int64_t clientPid = 0;
        std::shared_ptr<const ChildProcessRunning> runner;
        std::shared_ptr<PropertyListStore> store; // the installed-build record
        HelperLayout admin; // the administrator prompt and installer folders
        std::string runningExecutable; // nothing: this program's is not known
        RawStat runningFile; // the file runningExecutable named when it was verified
        std::string runningImage; // opens to the code this process runs: "/proc/self/exe"
        std::string stagingFolder; // replaced by each installation, removed afterwards; empty: none is private
        uid_t realUser = 0;
        uid_t effectiveUser = 0;
        std::string accountName; // empty: the account has no name
    };

    explicit DesktopToolsHelperClient(Setup setup);
    // The installed helper, sudo and pkexec of this system, this process and account, the
    // stage in the session's private runtime folder. Refuses nothing; failures show at use.
    // Below systemRoot ("" is "/") the helper's files are looked for.
    [[nodiscard]] static DesktopToolsHelperClient production(std::shared_ptr<const ChildProcessRunning> runner,
        std::shared_ptr<PropertyListStore> store, const std::string &systemRoot = {});

    [[nodiscard]] bool installed() override;
    [[nodiscard]] bool current() override;
    [[nodiscard]] DesktopToolsResult<DesktopToolsReceipt> perform(
        DesktopToolsAction action, const Uuid &lease, bool endAfterCooling) override;
    [[nodiscard]] DesktopToolsResult<void> install(std::stop_token stop) override;

    // The one sudo line of a request.
    [[nodiscard]] ChildCommand request(DesktopToolsAction action, const Uuid &lease, bool endAfterCooling) const;
    // The installer line of the staged copy of this account's running executable, which
    // alone the desktop rule admits of the administrator prompt.
    [[nodiscard]] bool isInstaller(const ChildCommand &command) const;

    // The desktop rule: the helper's own commands and this client's installer line.
    static void registerRule(CommandAllowList &allowList);

private:
    [[nodiscard]] std::string stagedExecutable() const { return m_setup.stagingFolder + "/helper"; }

    Setup m_setup;
};

} // namespace quarnvel
