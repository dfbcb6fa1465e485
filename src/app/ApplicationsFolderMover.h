#pragma once

#include "platform/SysError.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace quarnvel {

// The offer to move the application into the Applications folder, made once per launch
// when it runs from elsewhere, and the move itself. Every outside effect comes from the
// environment, so the whole flow runs on a fixture tree.
class ApplicationsFolderMover {
public:
    enum class MoveError { olderCopyRunning, failed };
    enum class Plan { install, replace, openExisting };

    struct Answer {
        bool move = false;
        bool dontAskAgain = false;
    };

    struct Environment {
        // The running application bundle ("….app"); none when the program is not run from one.
        std::optional<std::string> bundlePath;
        std::string bundleIdentifier;
        std::string home;
        std::string applicationsFolder = "/Applications";
        std::function<bool()> declined = [] { return false; };
        std::function<void()> decline = [] {};
        // Another process runs the bundle at this path.
        std::function<bool(const std::string &bundle)> isRunning = [](const std::string &) { return false; };
        // The offer: informative text in, the button and the check box out.
        std::function<Answer(const QString &informative)> ask = [](const QString &) { return Answer {}; };
        std::function<void(const QString &informative)> showFailure = [](const QString &) {};
        // Opens the bundle with the relaunch argument; done(true) once it has been opened.
        std::function<void(const std::string &bundle, std::function<void(bool opened)> done)> open
            = [](const std::string &, std::function<void(bool)> done) { done(false); };
        std::function<SysResult<void>(const std::string &path)> discard
            = [](const std::string &) -> SysResult<void> { return sysFailure("discard", ENOTSUP); };
        std::function<void()> terminate = [] {};

        // This program on Linux is an executable, never an application bundle, so the
        // first gate always closes and nothing more is needed.
        [[nodiscard]] static Environment production();
    };

    static constexpr const char *bundleIdentifierToMove = "com.quarnvel.app";
    static constexpr const char *relaunchArgument = "--quarnvel-moved";

    explicit ApplicationsFolderMover(Environment environment);

    void offerIfNeeded();

    [[nodiscard]] std::string destination() const;
    [[nodiscard]] bool isInApplications(const std::string &bundle) const;
    [[nodiscard]] static std::int64_t build(const std::string &bundle);
    [[nodiscard]] static QString placeName(const std::string &bundle);
    [[nodiscard]] std::expected<Plan, MoveError> plan(const std::string &source, bool destinationRunning) const;
    // Copies source beside the destination under a hidden name and only then puts it in
    // place, so a failed copy never leaves the Applications folder without a working copy.
    [[nodiscard]] SysResult<void> install(const std::string &source, Plan plan) const;
    [[nodiscard]] std::expected<void, MoveError> move(const std::string &source, bool discardSource);

private:
    Environment m_environment;
};

} // namespace quarnvel
