#include "foundation/DataFile.h"

#include "platform/DamagedFile.h"
#include "platform/Sys.h"

#include <fcntl.h>

namespace quarnvel {

namespace {

// Far above the capped histories, so only a damaged file reaches it.
constexpr std::size_t maximumBytes = 64u << 20;

} // namespace

DataFileContents readDataFile(const std::string &path)
{
    auto bytes = sys::readFileAt(AT_FDCWD, path, maximumBytes);
    if (bytes)
        return {DataFileContents::State::read, std::move(*bytes)};
    if (bytes.error().code == ENOENT)
        return {DataFileContents::State::missing, {}};
    return {DataFileContents::State::unreadable, {}};
}

bool saveDataFile(const std::string &path, std::string_view bytes, Replacing replacing)
{
    if (replacing == Replacing::damagedFile && !DamagedFile::setAside(path, std::chrono::system_clock::now()))
        return false;
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        (void)sys::createDirectories(path.substr(0, slash), 0700); // a failure shows in the write below
    return sys::writeFileAtomically(path, bytes, 0600).has_value();
}

} // namespace quarnvel
