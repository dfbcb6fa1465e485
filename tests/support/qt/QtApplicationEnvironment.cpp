#include "ui/QVFonts.h"
#include "ui/QVStyle.h"
#include "ui/ResourceFiles.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

// One application object for every view test of the executable, created after the test
// list is known and drawn offscreen unless the caller chose a platform.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
        QVStyle::install(*m_application);
        QVFonts::registerDisplayFont(ResourceFiles::production());
    }
    void TearDown() override { m_application.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "quarnvel-tests";
    char *m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace
} // namespace quarnvel::test
