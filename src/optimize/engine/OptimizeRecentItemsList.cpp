/*
 * Judges a recent-items list in two steps: the start of the markup decides whether the content
 * claims to be XML, and only then does pugixml parse it and the root element decide.
 */
#include "optimize/engine/OptimizeRecentItemsList.h"

#include <cstring>
#include <pugixml.hpp>

namespace quarnvel {

std::string_view markupStart(std::string_view content)
{
    // The mark is three bytes long and goes first, since white space may follow it.
    if (content.starts_with("\xEF\xBB\xBF"))
        content.remove_prefix(3);
    const auto start = content.find_first_not_of(" \t\r\n");
    return start == std::string_view::npos ? std::string_view() : content.substr(start);
}

bool isDamagedRecentItemsList(std::string_view content)
{
    content = markupStart(content);
    if (!content.starts_with("<?xml") && !content.starts_with("<xbel"))
        return false;
    pugi::xml_document document;
    // pugixml reads no document type and expands no entities beyond XML's own.
    const pugi::xml_parse_result parsed
        = document.load_buffer(content.data(), content.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        return true;
    const pugi::xml_node root = document.document_element();
    // Well-formed XML with another root, such as html, is damaged too.
    return std::strcmp(root.name(), "xbel") != 0;
}

} // namespace quarnvel
