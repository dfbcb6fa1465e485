#pragma once

#include "clean/engine/CleanSystemTransport.h"
#include "clean/system/CleanSystemHelperPolicy.h"
#include "clean/system/CleanSystemWire.h"
#include "foundation/ChildCommand.h"
#include "privileged/HelperLayout.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace quarnvel {

// The helper's entry: the installed copy of this program started as root by "sudo -n"
// with a fixed flag and one operation word. It proves who it is before anything else,
// reads one framed request within a deadline, acts on one fixed source and answers with
// one frame.
namespace CleanSystemAdminCLI {

using EraseUnifiedLogs = std::function<std::expected<ChildCommandResult, ChildCommandError>()>;

// What the entry reads of its process. production() is the only value the helper uses;
// tests build their own over a private layout.
struct Context {
    HelperLayout layout;
    std::uint32_t realUid = 0;
    std::uint32_t effectiveUid = 0;
    std::string executable; // the path this process runs from
    std::optional<std::string> sudoUid; // SUDO_UID and SUDO_USER as sudo set them
    std::optional<std::string> sudoUser;
    std::function<std::optional<std::string>(std::uint32_t)> userName;
    int input = 0;
    int output = 1;
    int error = 2;
    std::chrono::milliseconds readDeadline {15'000};
    std::function<CleanSystemResult<std::unique_ptr<CleanSystemPrivilegedTransport>>()> transport;
    EraseUnifiedLogs eraseUnifiedLogs;

    // Reads SUDO_UID and SUDO_USER now; the caller clears the environment afterwards.
    [[nodiscard]] static Context production();
};

// None when the arguments do not ask for the helper; else the exit code.
[[nodiscard]] std::optional<int> runIfRequested(std::span<const std::string> arguments, const Context &context);
[[nodiscard]] CleanSystemResult<CleanSystemHelperPolicy> authenticatedPolicy(const Context &context);
// One frame: header, payload and then the end of input, all before the deadline.
[[nodiscard]] CleanSystemResult<std::string> readFrame(int fd, std::chrono::milliseconds deadline);
// Never fails: every failure becomes the response's error.
[[nodiscard]] CleanSystemWire::Response dispatch(const CleanSystemWire::Request &request,
    CleanSystemPrivilegedTransport &transport, const EraseUnifiedLogs &eraseUnifiedLogs);

// The journal erase, admitted only inside a helper that authenticates with this context.
[[nodiscard]] ChildCommand rootLogEraseCommand();
[[nodiscard]] bool recognizesRootLogErase(const ChildCommand &command, const Context &context);

} // namespace CleanSystemAdminCLI

} // namespace quarnvel
