// Linked into every test executable of privileged tests. A privileged test that cannot run
// here (no root, no mount namespace, a missing tool) skips; gtest still exits 0, so CTest
// would count it as passed. The executable instead ends with the skip code CTest is told
// about, and where privileged tests are required (a CI machine with root) a skip fails.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr int skipReturnCode = 77;

class RootTestSkips : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest &unit) override
    {
        if (!unit.Passed() || unit.skipped_test_count() == 0)
            return;
        const char *required = std::getenv("QUARNVEL_ROOT_TESTS_REQUIRED");
        std::fflush(stdout);
        if (required && std::string_view(required) == "1") {
            std::fprintf(stderr, "%d privileged test(s) skipped where privileged tests are required\n",
                unit.skipped_test_count());
            std::exit(1);
        }
        std::exit(skipReturnCode);
    }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RootTestSkips);
    return true;
}();

} // namespace
