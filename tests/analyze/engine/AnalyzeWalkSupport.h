/*
 * Shared helpers for walk tests: one scans a single folder and hands back a default result on
 * failure, the other finds a listed entry by name.
 */
#pragma once

#include "analyze/engine/AnalyzeWalk.h"

#include <gtest/gtest.h>

#include <string>

namespace quarnvel::test {

// One folder scan without largest files; a failure fails the test.
inline AnalyzeScanResult scanFolder(
    const AnalyzeScanConfiguration &configuration, const std::string &path, AnalyzeProgressSink progress = {})
{
    AnalyzeWalk walk(configuration, std::move(progress), 0, {}, {}, {});
    auto result = walk.scan(AnalyzeLocation::folder(FileUrl::directory(path)));
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
    return result ? *result : AnalyzeScanResult {};
}

inline const AnalyzeEntry &entryNamed(const AnalyzeScanResult &result, const std::string &name)
{
    for (const AnalyzeEntry &entry : result.entries) {
        if (entry.name == name)
            return entry;
    }
    ADD_FAILURE() << "no entry " << name;
    // Static, so the returned reference stays valid and the test can run on to its own checks
    // after the failure is recorded.
    static const AnalyzeEntry none;
    return none;
}

} // namespace quarnvel::test
