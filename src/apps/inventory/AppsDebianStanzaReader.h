#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// The fields of one package paragraph that the Apps pages read.
struct AppsDebianStanza {
    std::string package;
    std::string version;
    std::string architecture;
    std::string status; // dpkg's "install ok installed"; lists have none
    std::int64_t installedKiB = 0; // Installed-Size; 0 when absent or not a size
    std::string depends = {}; // Pre-Depends and Depends, as written, joined by ", "
    std::string provides = {}; // Provides, as written

    bool operator==(const AppsDebianStanza &) const = default;
};

// One "Name: value" line of a paragraph, its value trimmed.
struct AppsDebianField {
    std::string_view name;
    std::string_view value;

    // Field names compare without case, as deb822 has it.
    [[nodiscard]] bool is(std::string_view field) const;
};

// The field of a line; nothing for a blank line, a continuation of a long field, a comment or
// a line without a colon.
[[nodiscard]] std::optional<AppsDebianField> appsDebianField(std::string_view line);

// Whether dpkg has the package of this Status field installed: its state, the third word, is
// "installed". The first word only says what was asked of it (hold, deinstall, purge), and its
// files stay on disk until dpkg has carried that out.
[[nodiscard]] bool appsDebianIsInstalled(std::string_view status);

// Reads package paragraphs (dpkg's status file, apt's downloaded lists) line by line, so a
// list of many megabytes is never held whole. Field names compare without case.
class AppsDebianStanzaReader {
public:
    using Handler = std::function<void(const AppsDebianStanza &)>;

    explicit AppsDebianStanzaReader(Handler handler);
    void line(std::string_view text);
    void finish(); // hands on the last paragraph when no blank line closed it

    // Hands on every paragraph of a whole text.
    static void read(std::string_view text, const Handler &handler);
    // Every paragraph of a whole text.
    [[nodiscard]] static std::vector<AppsDebianStanza> parse(std::string_view text);

private:
    Handler m_handler;
    AppsDebianStanza m_stanza;
    bool m_started = false;
};

} // namespace quarnvel
