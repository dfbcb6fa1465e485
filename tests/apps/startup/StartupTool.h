#pragma once

#include "foundation/ChildProcessRunner.h"
#include "foundation/Uuid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace quarnvel::test {

// A copy of the built quarnvel-launchctl in a new command-runner fixture folder below
// parent, and the runner confined to it. The copy keeps both launchd domains in that folder.
struct StartupTool {
    std::string folder;
    std::string path;
    std::shared_ptr<const ChildProcessRunner> runner;

    [[nodiscard]] static StartupTool copyInto(const std::string &parent)
    {
        StartupTool tool;
        tool.folder = parent + "/QuarnvelOptimizeFixture-" + Uuid::random().toString();
        std::filesystem::create_directory(tool.folder);
        std::filesystem::permissions(tool.folder, std::filesystem::perms::owner_all);
        {
            std::ofstream marker(tool.folder + "/.fixture-owner");
            marker << "fixture\n";
        }
        std::filesystem::permissions(tool.folder + "/.fixture-owner",
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        tool.path = tool.folder + "/quarnvel-launchctl";
        std::filesystem::copy_file(std::filesystem::path(QUARNVEL_BINARY).parent_path() / "quarnvel-launchctl", tool.path);
        std::filesystem::permissions(tool.path, std::filesystem::perms::owner_all);
        auto runner = ChildProcessRunner::fixtureRunner(tool.folder, {tool.path}, {});
        EXPECT_TRUE(runner) << (runner ? "" : runner.error().message);
        if (runner)
            tool.runner = std::make_shared<const ChildProcessRunner>(std::move(*runner));
        return tool;
    }

    // One line through the runner, as the engine sends it.
    [[nodiscard]] ChildCommandResult run(std::vector<std::string> arguments) const
    {
        auto result = runner->run({path, std::move(arguments), 15, 262'144, std::nullopt}, {});
        EXPECT_TRUE(result) << (result ? "" : result.error().message);
        return result.value_or(ChildCommandResult {});
    }
};

} // namespace quarnvel::test
