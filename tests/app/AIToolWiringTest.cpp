/*
 * Checks that the SQLite reader the application supplies works with the production configuration,
 * by writing a one-row Codex index in a temporary home and reading it back.
 */
#include "app/AIToolWiring.h"

#include "aitools/engine/AIToolCodex.h"
#include "aitools/engine/AIToolCodexIndexFixture.h"
#include "platform/HomeLayout.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel {
namespace {

// The configuration the application builds for a home, in a fixture namespace, reads Codex's
// index through the reader the application hands AI Tidy-Up.
TEST(AIToolWiring, TheApplicationsReaderReadsACodexIndexInATemporaryHome)
{
    const test::AIToolCodexIndexFixture fixture;
    fixture.index(
        "state_1.sqlite", {{test::codexThread, test::AIToolCodexIndexFixture::datedRollout(test::codexThread)}});
    AIToolConfiguration configuration
        = AIToolConfiguration::production(HomeLayout::forHome(fixture.home(), ::getuid()));
    // Both fields are set on top of the production values: the root moves the configuration into
    // the fixture's namespace, and the reader is the part under test.
    configuration.fixtureRoot = fixture.root();
    configuration.readSQLite = aiToolIndexReader();

    const auto read = AIToolCodex::read(fixture / ".codex/state_1.sqlite", std::nullopt, true, 100, configuration);
    ASSERT_TRUE(read) << read.error().sentence;
    ASSERT_EQ(read->rows.size(), 1U);
    EXPECT_EQ(read->rows[0].threadID, test::codexThread);
    EXPECT_EQ(read->rows[0].title, "A chat");
    // The fixture stores a path relative to its root, while the row read back carries the absolute
    // one.
    EXPECT_EQ(read->rows[0].sessionLogPath, fixture / test::AIToolCodexIndexFixture::datedRollout(test::codexThread));
    // SQLite database files begin with this text, so the image must hold the raw file and not just
    // the rows.
    ASSERT_TRUE(read->recoveryImage);
    EXPECT_TRUE(read->recoveryImage->starts_with("SQLite format 3")) << "the index as the read saw it";
}

} // namespace
} // namespace quarnvel
