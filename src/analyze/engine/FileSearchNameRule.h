#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quarnvel {

// The search's name rule for one text: a name matches when it contains the text, folding case
// and diacritics. A name and text both ASCII are compared a byte at a time, case folded by hand:
// there decomposing takes nothing away and folding only maps A-Z, so the answer is the full
// rule's. Any other byte in either takes the full rule through ICU.
class FileSearchNameRule {
public:
    explicit FileSearchNameRule(std::string_view text);
    ~FileSearchNameRule();
    FileSearchNameRule(const FileSearchNameRule &) = delete;
    FileSearchNameRule &operator=(const FileSearchNameRule &) = delete;

    [[nodiscard]] bool matches(std::string_view name) const;
    // The full rule alone, whatever the bytes.
    [[nodiscard]] bool matchesFolded(std::string_view name) const;
    // The ranking's rule: the name in lower case begins with the text in lower case.
    [[nodiscard]] bool begins(std::string_view name) const;

private:
    struct Folded;
    std::unique_ptr<const Folded> m_folded; // the text folded, and in lower case
    std::string m_ascii; // the text in lower case, when it is all ASCII; else empty
};

} // namespace quarnvel
