/*
 * Gives tests a temporary folder tree on disk, a scan configuration rooted in it and a clock they
 * control. AnalyzeFixture creates the tree on construction, and its helpers take paths relative to
 * that root. FakeClock produces a clock that can be passed to configuration() in place of the
 * production one.
 */
#pragma once

#include "analyze/engine/AnalyzeScanConfiguration.h"
#include "foundation/Uuid.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sys/stat.h>

namespace quarnvel::test {

// A dedicated fixture root "QuarnvelAnalyzeFixture-<UUID>" (mode 0700, with its owner marker)
// holding Users/current, Users/Shared, Applications and Library.
class AnalyzeFixture {
public:
    AnalyzeFixture()
    {
        m_name = "QuarnvelAnalyzeFixture-" + Uuid::random().toString();
        m_folder.makeFolder(m_name, 0700);
        m_folder.writeFile(m_name + "/.fixture-owner", "");
        for (const char *folder : {"Users/current", "Users/Shared", "Applications", "Library", "home"})
            m_folder.makeFolder(m_name + "/" + folder);
    }

    [[nodiscard]] std::string root() const { return m_folder / m_name; }
    // This is Users/current, not the folder named "home" that the constructor also creates beside
    // it.
    [[nodiscard]] std::string home() const { return root() + "/Users/current"; }
    [[nodiscard]] std::string operator/(const std::string &relative) const { return root() + "/" + relative; }
    [[nodiscard]] const TemporaryFolder &folder() const { return m_folder; }

    void makeFolder(const std::string &relative) const { m_folder.makeFolder(m_name + "/" + relative); }
    void writeFile(const std::string &relative, const std::string &contents) const
    {
        m_folder.writeFile(m_name + "/" + relative, contents);
    }

    void makeSymlink(const std::string &target, const std::string &relative) const
    {
        m_folder.makeSymlink(target, m_name + "/" + relative);
    }

    [[nodiscard]] AnalyzeScanConfiguration configuration(AnalyzeScanLimits limits = {},
        AnalyzeClock clock = AnalyzeScanConfiguration::productionClock(), bool usesUsersContainer = true) const
    {
        auto made = AnalyzeScanConfiguration::fixture(root(), limits, {}, usesUsersContainer, std::move(clock));
        EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().message());
        return *made;
    }

private:
    TemporaryFolder m_folder;
    std::string m_name;
};

// A clock that moves only when told to, or by a fixed step at every reading.
struct FakeClock {
    // Shared by the clocks handed out and by copies of this struct, so advance() reaches them all;
    // it can be const because the pointer itself does not change.
    std::shared_ptr<std::atomic<double>> now = std::make_shared<std::atomic<double>>(100.0);
    // clock() copies the step, so a later change does not affect clocks already handed out.
    double step = 0;

    [[nodiscard]] AnalyzeClock clock() const
    {
        // fetch_add returns the value from before the addition: with a step of 0.5 the readings
        // are 100, 100.5 and 101.
        return [now = now, step = step] { return now->fetch_add(step) + 0.0; };
    }
    void advance(double seconds) const { now->fetch_add(seconds); }
};

} // namespace quarnvel::test
