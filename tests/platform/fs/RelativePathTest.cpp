#include "platform/fs/RelativePath.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace quarnvel {
namespace {

// A path of the given text held as a folder node for each component and a last name, the
// way a walk holds it.
RelativePath walkedShape(const std::string &text)
{
    std::shared_ptr<RelativePathNode> folder;
    std::size_t start = 0;
    for (std::size_t slash = text.find('/'); slash != std::string::npos; slash = text.find('/', start)) {
        folder = std::make_shared<RelativePathNode>(std::move(folder), text.substr(start, slash - start));
        start = slash + 1;
    }
    return RelativePath(std::move(folder), text.substr(start));
}

int order(const std::string &a, const std::string &b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

int order(const RelativePath &a, const RelativePath &b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

TEST(RelativePath, ComparesAndSpellsByTextWhateverItsShape)
{
    struct Case {
        std::string text;
        bool staysBelow;
    };
    const Case cases[] = {
        {"", true},
        {"a", true},
        {"a-c", true}, // "-" sorts before "/": a sibling of "a" between "a" and "a/x"
        {"a.b", true},
        {"a/x", true},
        {"a/x/y", true},
        {"a//x", true},
        {"a/", true},
        {"/a", false},
        {"a/../b", false},
        {"./a", false},
        {"a/..", false},
        {"b", true},
        {"caf\xC3\xA9/n", true},
        {"a/\xFF\xFE", true},
        {"\xFF", true},
    };
    for (const Case &c : cases) {
        for (const RelativePath &path : {RelativePath(c.text), walkedShape(c.text)}) {
            EXPECT_EQ(path.text(), c.text);
            EXPECT_EQ(path.length(), c.text.size()) << c.text;
            EXPECT_EQ(path.empty(), c.text.empty()) << c.text;
            EXPECT_EQ(path.staysBelow(), c.staysBelow) << c.text;
            EXPECT_EQ(RelativePath(path.asFolder(), "n").text(), c.text.empty() ? "n" : c.text + "/n");
        }
    }
    for (const Case &a : cases) {
        for (const Case &b : cases) {
            const int expected = order(a.text, b.text);
            for (const RelativePath &left : {RelativePath(a.text), walkedShape(a.text)}) {
                for (const RelativePath &right : {RelativePath(b.text), walkedShape(b.text)}) {
                    EXPECT_EQ(order(left, right), expected) << a.text << " against " << b.text;
                    EXPECT_EQ(left == right, a.text == b.text) << a.text << " against " << b.text;
                    RelativePathMatch match;
                    EXPECT_EQ(match.same(left, right), a.text == b.text) << a.text << " against " << b.text;
                }
            }
        }
    }
}

TEST(RelativePath, AChainFarDeeperThanAnyStackIsSpelledAndLetGo)
{
    constexpr std::size_t levels = 300'000;
    std::shared_ptr<RelativePathNode> folder;
    for (std::size_t level = 0; level < levels; ++level)
        folder = std::make_shared<RelativePathNode>(std::move(folder), "d");
    const RelativePath deepest(std::move(folder), "f");
    const std::string text = deepest.text();
    ASSERT_EQ(text.size(), 2 * levels + 1);
    EXPECT_TRUE(text.starts_with("d/d/") && text.ends_with("d/f"));
    // Going out of scope here lets go of every level; a nested release per level would not return.
}

// Paths spelled one after another, each by the difference from the one before: up, down,
// across to another branch, to the root and back, and to where the text ran longer before.
TEST(RelativePath, APathSpelledByItsDifferenceIsItsText)
{
    const auto a = std::make_shared<RelativePathNode>(nullptr, "a");
    const auto ab = std::make_shared<RelativePathNode>(a, "b");
    const auto abc = std::make_shared<RelativePathNode>(ab, "c");
    const auto x = std::make_shared<RelativePathNode>(nullptr, "x");
    const auto xb = std::make_shared<RelativePathNode>(x, "b");
    std::shared_ptr<RelativePathNode> deep = abc;
    for (int level = 0; level < 5'000; ++level)
        deep = std::make_shared<RelativePathNode>(std::move(deep), "d");
    const std::pair<std::shared_ptr<RelativePathNode>, const char *> steps[]
        = {{abc, "f"}, {ab, "g"}, {abc, "h"}, {xb, "i"}, {nullptr, "top"}, {a, "j"}, {deep, "k"}, {abc, "long-name"},
            {deep, "k"}, {x, "b"}, {xb, "c"}, {nullptr, ""}};
    RelativePathSpeller speller;
    for (const auto &[folder, name] : steps)
        EXPECT_EQ(speller.text(folder.get(), name), RelativePath(folder, name).text()) << name;
}

} // namespace
} // namespace quarnvel
