/*
 * Gives pages one shared formatter and one way to write paths; both statics are created on first
 * use and kept, and a home that cannot be looked up becomes an empty string.
 */
#include "foundation/qt/FileTexts.h"

#include "foundation/HomeAbbreviation.h"
#include "platform/HomeLayout.h"

#include <unistd.h>

namespace quarnvel {

const FileSizeFormatter &FileTexts::byteFormatter()
{
    static const FileSizeFormatter formatter;
    return formatter;
}

const std::string &FileTexts::homePath()
{
    static const std::string home = passwordDatabaseHome(::getuid()).value_or(std::string());
    return home;
}

QString FileTexts::path(const std::string &path, const std::optional<std::string> &home)
{
    return QString::fromStdString(abbreviatingHome(path, home ? *home : homePath(), HomeItself::shownInFull));
}

} // namespace quarnvel
