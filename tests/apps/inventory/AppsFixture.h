#pragma once

#include "apps/inventory/AppsConfiguration.h"
#include "apps/inventory/AppsError.h"
#include "apps/inventory/AppsFileRecord.h"
#include "foundation/Uuid.h"
#include "platform/PropertyList.h"
#include "support/TemporaryFolder.h"

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace quarnvel {

// Failure messages show an error's kind, number and sentence.
inline void PrintTo(const AppsError &error, std::ostream *out)
{
    *out << static_cast<int>(error.kind) << "/" << error.code << ": " << error.sentence;
}

inline void PrintTo(const AppsIssue &issue, std::ostream *out) { *out << issue.path << ": " << issue.message; }

} // namespace quarnvel

namespace quarnvel::test {

// The bundle identifier of the one application most fixtures install.
inline const std::string exampleID = "com.example.app";
// The unprivileged account the root tests act as.
inline constexpr uid_t unprivilegedAccount = 65534;

// Apps work refuses the root account, so scans in tests need an unprivileged one.
#define QV_NEEDS_UNPRIVILEGED_ACCOUNT()                                                  \
    do {                                                                                 \
        if (::getuid() == 0)                                                             \
            GTEST_SKIP() << "Apps scans run only for an unprivileged account";           \
    } while (false)

// A private Apps namespace "QuarnvelAppsFixture-<UUID>" (0700, with its owner marker and
// "home"), made in the folder "place" of a temporary folder when one is named, and a
// configuration whose roots and environment live inside it.
class AppsFixture {
public:
    explicit AppsFixture(const std::string &place = {})
    {
        if (!place.empty())
            m_folder.makeFolder(place);
        m_name = (place.empty() ? "" : place + "/") + "QuarnvelAppsFixture-" + Uuid::random().toString();
        m_folder.makeFolder(m_name, 0700);
        m_folder.writeFile(m_name + "/.fixture-owner", "fixture\n", 0600);
        m_folder.makeFolder(m_name + "/home", 0700);
    }

    [[nodiscard]] std::string root() const { return m_folder / m_name; }
    [[nodiscard]] std::string home() const { return root() + "/home"; }
    [[nodiscard]] std::string operator/(const std::string &relative) const { return root() + "/" + relative; }

    void makeFolder(const std::string &relative, unsigned mode = 0755) const
    {
        m_folder.makeFolder(m_name + "/" + relative, mode);
    }
    void writeFile(const std::string &relative, const std::string &contents, unsigned mode = 0644) const
    {
        m_folder.writeFile(m_name + "/" + relative, contents, mode);
    }
    void makeSymlink(const std::string &target, const std::string &relative) const
    {
        m_folder.makeSymlink(target, m_name + "/" + relative);
    }

    // A bundle "relative" (ending in ".app") with an Info.plist of these keys and one executable.
    void makeBundle(const std::string &relative, const PlistValue::Dictionary &info,
        PropertyListFormat format = PropertyListFormat::xml, std::size_t executableBytes = 100) const
    {
        writeFile(relative + "/Contents/Info.plist", serializePropertyList(PlistValue(info), format));
        writeFile(relative + "/Contents/MacOS/main", std::string(executableBytes, 'x'), 0755);
    }
    void makeBundle(const std::string &relative, const std::string &bundleID) const
    {
        makeBundle(relative, {{"CFBundleIdentifier", bundleID}, {"CFBundleShortVersionString", "1.0"}});
    }

    // Running applications the environment reports; changeable while a test runs.
    void setRunning(std::vector<AppsRunningApplication> running) const
    {
        std::lock_guard lock(m_running->mutex);
        m_running->applications = std::move(running);
    }

    // Roots inside the namespace, by relative folder; the default is "Applications".
    [[nodiscard]] AppsConfiguration configuration(std::vector<AppsInventoryRoot> roots = {}) const
    {
        return configurationAt(root(), std::move(roots), [running = m_running] {
            std::lock_guard lock(running->mutex);
            return running->applications;
        });
    }

    // The same for a namespace folder made elsewhere (its home is "home"), with these running.
    [[nodiscard]] static AppsConfiguration configurationAt(
        const std::string &root, std::vector<AppsInventoryRoot> roots = {},
        std::function<std::vector<AppsRunningApplication>()> running
        = [] { return std::vector<AppsRunningApplication> {}; })
    {
        AppsConfiguration configuration;
        configuration.home = root + "/home";
        configuration.uid = ::getuid();
        configuration.fixtureRoot = root;
        if (roots.empty())
            roots.push_back({"Applications", AppsSource::applications, 2, true});
        for (AppsInventoryRoot &r : roots)
            r.url = root + "/" + r.url;
        configuration.roots = std::move(roots);
        AppsEnvironment &environment = configuration.environment;
        environment.now = [] { return Date {} + std::chrono::seconds(1'800'000'000); };
        environment.runningApplications = std::move(running);
        environment.darwinCacheRoots = [root] {
            return std::vector<std::string> {root + "/var/T", root + "/var/C", root + "/var/0", root + "/var/X"};
        };
        environment.lastUsed = [](const std::string &) { return std::optional<Date> {}; };
        environment.installedAt = [](const std::string &) { return std::optional<Date> {}; };
        environment.codeSignatures = CodeSignatureChecker::production();
        return configuration;
    }

private:
    struct Running {
        std::mutex mutex;
        std::vector<AppsRunningApplication> applications;
    };
    TemporaryFolder m_folder;
    std::string m_name;
    std::shared_ptr<Running> m_running = std::make_shared<Running>();
};

} // namespace quarnvel::test
