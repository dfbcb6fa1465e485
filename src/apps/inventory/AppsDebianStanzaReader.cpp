/*
 * Turns Debian control text into package records, one paragraph at a time. Lines go into line(),
 * which fills the current stanza field by field; a blank line or finish() hands the stanza to the
 * handler and starts a new one. A caller that feeds lines itself must end with finish(), as read()
 * does, or a last paragraph without a blank line after it is lost.
 */
#include "apps/inventory/AppsDebianStanzaReader.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quarnvel {

namespace {

std::string_view trimmed(std::string_view text)
{
    // The carriage return counts as space, so a blank line with a CRLF ending still closes a
    // paragraph.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::int64_t kibibytes(std::string_view value)
{
    std::int64_t kib = 0;
    const auto parsed = std::from_chars(value.data(), value.data() + value.size(), kib);
    // The whole value must be a number: "120" gives 120, while "120 kB", "-5" and a number too
    // large for 64 bits give 0.
    return parsed.ec == std::errc() && parsed.ptr == value.data() + value.size() && kib >= 0 ? kib : 0;
}

} // namespace

bool AppsDebianField::is(std::string_view field) const
{
    // The casts matter, since std::tolower is undefined for negative char values.
    return name.size() == field.size() && std::ranges::equal(name, field, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

std::optional<AppsDebianField> appsDebianField(std::string_view line)
{
    if (line.empty() || line.front() == ' ' || line.front() == '\t' || line.front() == '#')
        return std::nullopt;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    // Only the first colon divides, so "Depends: python3:any" keeps "python3:any" as its value.
    return AppsDebianField {line.substr(0, colon), trimmed(line.substr(colon + 1))};
}

bool appsDebianIsInstalled(std::string_view status)
{
    const auto first = status.find(' ');
    const auto second = first == std::string_view::npos ? first : status.find(' ', first + 1);
    // "install ok installed" passes, "deinstall ok config-files" does not, and fewer than three
    // words fail.
    return second != std::string_view::npos && status.substr(second + 1) == "installed";
}

AppsDebianStanzaReader::AppsDebianStanzaReader(Handler handler) : m_handler(std::move(handler)) { }

void AppsDebianStanzaReader::line(std::string_view text)
{
    if (trimmed(text).empty()) {
        finish();
        return;
    }
    const auto field = appsDebianField(text);
    if (!field)
        return;
    // Set by unread fields too, so a paragraph made only of those is still handed on.
    m_started = true;
    // A repeated field keeps its last value, except that Pre-Depends and Depends add up in line
    // order: "a" and then "b" give "a, b".
    if (field->is("Package"))
        m_stanza.package = field->value;
    else if (field->is("Version"))
        m_stanza.version = field->value;
    else if (field->is("Architecture"))
        m_stanza.architecture = field->value;
    else if (field->is("Status"))
        m_stanza.status = field->value;
    else if (field->is("Installed-Size"))
        m_stanza.installedKiB = kibibytes(field->value);
    else if (field->is("Depends") || field->is("Pre-Depends"))
        m_stanza.depends += (m_stanza.depends.empty() ? "" : ", ") + std::string(field->value);
    else if (field->is("Provides"))
        m_stanza.provides = field->value;
}

void AppsDebianStanzaReader::finish()
{
    // Repeated blank lines hand on nothing. The handler's reference is to a member cleared just
    // below, so it must copy what it keeps.
    if (m_started && m_handler)
        m_handler(m_stanza);
    m_stanza = {};
    m_started = false;
}

void AppsDebianStanzaReader::read(std::string_view text, const Handler &handler)
{
    AppsDebianStanzaReader reader(handler);
    while (!text.empty()) {
        // With no newline left, find gives npos and the clamp takes the rest as the last line. The
        // second clamp keeps remove_prefix within the text, as going past its end is undefined.
        const auto end = std::min(text.find('\n'), text.size());
        reader.line(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    reader.finish();
}

std::vector<AppsDebianStanza> AppsDebianStanzaReader::parse(std::string_view text)
{
    std::vector<AppsDebianStanza> stanzas;
    read(text, [&](const AppsDebianStanza &stanza) { stanzas.push_back(stanza); });
    return stanzas;
}

} // namespace quarnvel
