#pragma once

#include <memory>
#include <string>

namespace quarnvel {

// Names in the order a file browser lists them: case-insensitive, digit runs by their
// numeric value ("App 2" before "App 10"). One collator, opened once per list.
class NameCollation {
public:
    NameCollation();
    ~NameCollation();
    NameCollation(const NameCollation &) = delete;
    NameCollation &operator=(const NameCollation &) = delete;

    // A key whose byte order is the name order; the name itself when ICU has no collator.
    [[nodiscard]] std::string key(const std::string &name) const;

private:
    struct Collator;
    std::unique_ptr<Collator> m_collator;
};

} // namespace quarnvel
