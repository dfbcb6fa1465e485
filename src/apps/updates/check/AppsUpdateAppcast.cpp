/*
 * Reads a Sparkle appcast and picks the newest release that suits the installed app and this
 * system. AppcastReader walks the pugixml tree and turns it into events: a start tag opens an item
 * or reads an enclosure, character data gathers in a buffer, and an end tag files that buffer
 * under the matching field or closes the item. The parser then drops the items that are not
 * offered and keeps the newest of the rest. A feed that cannot be read, or has no rss or channel
 * element, is an error; one with nothing to offer is a success without an item.
 */
#include "foundation/TextFolding.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdateVersion.h"
#include "foundation/Utf8.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>

namespace quarnvel {

namespace {

constexpr std::size_t textLimit = 99'999;

// Reads the feed's elements in document order as start, character data and end events.
// pugixml never reads a DTD and leaves unknown entities as text: no entity, internal or
// external, ever adds content.
class AppcastReader {
public:
    // Meant for one call per reader, since items and flags add up. After false, items may hold the
    // releases read before the damage, so the caller must not use them.
    [[nodiscard]] bool read(std::string_view bytes);

    std::vector<AppsUpdateAppcastItem> items;
    bool sawRSS = false;
    bool sawChannel = false;

private:
    void start(const pugi::xml_node &element);
    [[nodiscard]] bool characters(const pugi::xml_node &node);
    void end(std::string_view name);

    // Set only between an item's start and end tags; tags outside an item therefore change no
    // release.
    std::optional<AppsUpdateAppcastItem> m_current;
    std::string m_text;
};

bool AppcastReader::read(std::string_view bytes)
{
    pugi::xml_document document;
    // No pugi::parse_doctype: the document type declaration is skipped, never read.
    const unsigned int options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute;
    if (!document.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_auto))
        return false;
    // Walked without recursion: a deep document must not exhaust the stack.
    pugi::xml_node node = document.first_child();
    while (node) {
        if (node.type() == pugi::node_element) {
            start(node);
            // An element with children gets its end event later, from the climbing loop below; a
            // childless one gets it at once.
            if (node.first_child()) {
                node = node.first_child();
                continue;
            }
            end(node.name());
        } else if (!characters(node)) {
            return false;
        }
        // Climbs out of each element whose last child is done and sends the end events from the
        // inside out. In <item><title>A</title></item>, the text "A" has no sibling, so title ends
        // and then item. Reaching the document node, which is no element, means the walk is
        // complete.
        while (node && !node.next_sibling()) {
            node = node.parent();
            if (node.type() != pugi::node_element)
                return true;
            end(node.name());
        }
        node = node.next_sibling();
    }
    return true;
}

void AppcastReader::start(const pugi::xml_node &element)
{
    const std::string_view name = element.name();
    // Both start and end tags empty the buffer, so what an element's end tag finds is the text
    // since the last tag before it.
    m_text.clear();
    if (name == "rss")
        sawRSS = true;
    else if (name == "channel")
        sawChannel = true;
    if (name == "item") {
        m_current = AppsUpdateAppcastItem {};
        return;
    }
    if (name != "enclosure" || !m_current)
        return;
    AppsUpdateAppcastItem &item = *m_current;
    // The attributes only fill gaps, while end() overwrites, so a non-empty version given as a
    // child element wins whether it stands before or after the enclosure.
    if (const auto attribute = element.attribute("sparkle:shortVersionString"); attribute && item.version.empty())
        item.version = attribute.value();
    if (const auto attribute = element.attribute("sparkle:version"); attribute && !item.buildVersion)
        item.buildVersion = attribute.value();
    const auto url = element.attribute("url");
    // Address and delta flag are set anew by each enclosure, so with several in one item the last
    // decides. A missing sparkle:os counts as macOS.
    item.downloadURL = url ? AppsUpdateParsing::publicHTTPS(url.value()) : std::nullopt;
    item.delta = static_cast<bool>(element.attribute("sparkle:deltaFrom"));
    if (const auto os = element.attribute("sparkle:os"); os && std::strcmp(os.value(), "macos") != 0)
        item.delta = true;
}

bool AppcastReader::characters(const pugi::xml_node &node)
{
    const bool cdata = node.type() == pugi::node_cdata;
    if (!cdata && node.type() != pugi::node_pcdata)
        return true; // comments and processing instructions carry no text
    const std::string_view data = node.value();
    if (!isValidUtf8(data))
        return cdata; // a CDATA block that is no UTF-8 adds nothing; other text is malformed
    // The limit is tested before appending, so one node may carry the buffer past it: at 99,999
    // bytes another node is still added whole, at 100,000 none is.
    if (m_text.size() <= textLimit)
        m_text += data;
    return true;
}

void AppcastReader::end(std::string_view name)
{
    std::string text = trimmedText(m_text);
    m_text.clear();
    if (!m_current)
        return;
    AppsUpdateAppcastItem &item = *m_current;
    if (name == "sparkle:minimumSystemVersion")
        item.minimumSystem = std::move(text);
    else if (name == "sparkle:maximumSystemVersion")
        item.maximumSystem = std::move(text);
    else if (name == "sparkle:hardwareRequirements")
        item.hardware = std::move(text);
    else if (name == "sparkle:channel")
        item.channel = std::move(text);
    else if (name == "sparkle:version")
        item.buildVersion = std::move(text);
    else if (name == "sparkle:shortVersionString")
        item.version = std::move(text);
    else if (name == "description")
        item.notes = std::move(text);
    else if (name == "item") {
        // An item with no short version takes its build as version, so one that gives only build
        // 2045 is listed as "2045". This must come before the validity test, which drops items
        // without a usable version.
        if (item.version.empty() && item.buildVersion)
            item.version = *item.buildVersion;
        if (AppsUpdateVersion::valid(item.version))
            items.push_back(std::move(item));
        m_current.reset();
    }
}

// Splits at commas and spaces and wants an exact match. In "arm64, x86_64" the first part ends at
// 5, the space at 6 gives an empty part that is skipped, and the next starts at 7. A list without
// names matches nothing.
bool runsOn(const std::string &hardware, std::string_view architecture)
{
    std::size_t start = 0;
    while (start < hardware.size()) {
        const std::size_t end = std::min(hardware.find_first_of(", ", start), hardware.size());
        if (end > start && std::string_view(hardware).substr(start, end - start) == architecture)
            return true;
        start = end + 1;
    }
    return false;
}

bool offered(const AppsUpdateAppcastItem &item, std::string_view currentVersion,
    const std::optional<std::string> &currentBuild, std::string_view systemVersion, std::string_view architecture)
{
    if ((item.channel && *item.channel != "stable") || item.delta)
        return false;
    // Both system limits are inclusive: a minimum of 14.0 is not newer than system 14.0, so the
    // item passes. A missing limit does not restrict.
    if (item.minimumSystem && AppsUpdateVersion::isNewer(*item.minimumSystem, systemVersion))
        return false;
    if (item.maximumSystem && AppsUpdateVersion::isNewer(systemVersion, *item.maximumSystem))
        return false;
    if (item.hardware && !runsOn(*item.hardware, architecture))
        return false;
    // When both sides have a build, it alone decides: build 210 is offered over 200 even if the
    // version text is unchanged. Otherwise the versions are compared.
    if (item.buildVersion && !item.buildVersion->empty() && currentBuild && !currentBuild->empty())
        return AppsUpdateVersion::isNewer(*item.buildVersion, *currentBuild);
    return AppsUpdateVersion::isNewer(item.version, currentVersion);
}

const std::string &orderKey(const AppsUpdateAppcastItem &item)
{
    return item.buildVersion ? *item.buildVersion : item.version;
}

} // namespace

AppsUpdateResult<std::optional<AppsUpdateAppcastItem>> AppsUpdateParsing::appcast(std::string_view bytes,
    std::string_view currentVersion, const std::optional<std::string> &currentBuild, std::string_view systemVersion,
    std::string_view architecture)
{
    AppcastReader reader;
    // read must run first, as it sets the two flags tested after it.
    if (!reader.read(bytes) || !reader.sawRSS || !reader.sawChannel)
        return std::unexpected(AppsUpdateError::invalid("The app’s update feed is invalid."));
    // The first of the newest, as a stable newest-first sort would put it; one pass, and well
    // defined even where the feed's keys are not all comparable.
    std::optional<AppsUpdateAppcastItem> newest;
    for (AppsUpdateAppcastItem &item : reader.items) {
        if (!offered(item, currentVersion, currentBuild, systemVersion, architecture))
            continue;
        if (!newest || AppsUpdateVersion::isNewer(orderKey(item), orderKey(*newest)))
            newest = std::move(item);
    }
    return newest;
}

} // namespace quarnvel
