#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace quarnvel::test {
namespace {

// One event loop for every controller test of the executable, created after the test list
// is known; controllers need no window system.
class QtCoreApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_application = std::make_unique<QCoreApplication>(m_argc, m_argv); }
    void TearDown() override { m_application.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "quarnvel-tests";
    char *m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_application;
};

[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new QtCoreApplicationEnvironment);

} // namespace
} // namespace quarnvel::test
