#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quarnvel::test {

struct AccountRun {
    int exitCode = -1;
    std::string output;
    std::string error;
};

// Runs argv as another account (root tests only), or as this one when uid and gid are its
// own, with PATH and the given environment entries alone, feeding input on standard input.
[[nodiscard]] AccountRun runAs(uid_t uid, gid_t gid, const std::vector<std::string> &argv,
    const std::string &input = {}, std::vector<std::string> environmentEntries = {});

// An unprivileged account whose home folder exists, so a private mount can stand in for it.
struct TestAccount {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;
};
[[nodiscard]] std::optional<TestAccount> accountWithHome();

// work's text, computed in a child process that runs as the account; "child failed: …"
// when the child could not become the account or did not end normally.
[[nodiscard]] std::string textAs(const TestAccount &account, const std::function<std::string()> &work);

} // namespace quarnvel::test
