/*
 * Reads device attributes below a sysfs root: short text files, numbers, bracketed choices and the
 * entries of a device class. classEntries opens the device folders, and their descriptors then
 * serve as dirFd for the attribute readers. Failures are not reported in detail: an attribute that
 * can't be read gives nothing, a class that can't be listed gives no entries.
 */
#include "platform/SysfsAttribute.h"

#include "platform/Sys.h"
#include "platform/TextFields.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace quarnvel::sysfs {

namespace {

constexpr std::string_view blanks = " \t\n";

std::string_view trimmed(std::string_view text)
{
    // Text of blanks alone has no first character to keep; returning here also means that the
    // search from the end below always finds one.
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A link target such as "../../devices/platform/coretemp.0/hwmon/hwmon3" made absolute
// against the class folder, with "." and ".." folded away.
std::string resolved(const std::string &classFolder, const std::string &target)
{
    // The parts are views into joined, so it must stay a named string that outlives them.
    std::vector<std::string_view> parts;
    const std::string joined = target.starts_with('/') ? target : classFolder + "/" + target;
    for (const std::string_view part : splitFields(joined, "/")) {
        // From "/sys/class/hwmon" the target above first drops "hwmon" and "class", giving
        // "/sys/devices/platform/coretemp.0/hwmon/hwmon3". A ".." with nothing left to drop stays
        // at the root. The folding is on text alone and looks up no further links.
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (part != ".") {
            parts.push_back(part);
        }
    }
    std::string path;
    for (const std::string_view part : parts)
        path.append("/").append(part);
    return path;
}

} // namespace

std::optional<std::string> attribute(int dirFd, const std::string &name)
{
    auto text = sys::readFileAt(dirFd, name, maximumAttributeSize);
    if (!text)
        return std::nullopt;
    // Strips only line ends and NULs at the end, so other spaces stay part of the value. An empty
    // attribute gives an empty string, which differs from the nothing of a failed read.
    while (!text->empty() && (text->back() == '\n' || text->back() == '\0'))
        text->pop_back();
    return std::move(*text);
}

std::optional<std::int64_t> integerAttribute(int dirFd, const std::string &name)
{
    const auto text = attribute(dirFd, name);
    return text ? parseInteger(*text) : std::nullopt;
}

std::optional<std::int64_t> parseInteger(std::string_view text)
{
    // Blanks are removed first, so " 42\n" is parsed as "42".
    return wholeNumber<std::int64_t>(trimmed(text));
}

std::optional<std::string> selectedChoice(std::string_view text)
{
    const auto words = splitFields(text, blanks);
    for (const std::string_view word : words) {
        // In "none [kyber] bfq" the brackets mark the active choice, giving "kyber". The size test
        // passes over an empty "[]".
        if (word.size() > 2 && word.front() == '[' && word.back() == ']')
            return std::string(word.substr(1, word.size() - 2));
    }
    // A single word without brackets is the value itself. Several words with none marked give
    // nothing, as the choice can't be told.
    if (words.size() == 1 && words[0].find_first_of("[]") == std::string_view::npos)
        return std::string(words[0]);
    return std::nullopt;
}

std::vector<ClassEntry> classEntries(
    const std::string &sysfsRoot, const std::string &className, std::string_view prefix, std::size_t limit)
{
    const std::string classFolder = sysfsRoot + "/class/" + className;
    auto folder = sys::openat(AT_FDCWD, classFolder, O_RDONLY | O_DIRECTORY);
    if (!folder)
        return {};
    auto names = sys::listDirectory(folder->get(), limit);
    if (!names)
        return {};
    std::vector<ClassEntry> entries;
    for (const sys::DirectoryEntry &entry : *names) {
        if (!entry.name.starts_with(prefix) || entries.size() >= limit)
            continue;
        // Class entries are the kernel's links to device folders: they are followed, the
        // attribute files inside never are.
        auto opened = sys::openat(folder->get(), entry.name, O_RDONLY | O_DIRECTORY);
        if (!opened)
            continue;
        const auto target = sys::readlinkat(folder->get(), entry.name);
        // An entry that is a real folder and not a link makes readlinkat fail, and its own path in
        // the class folder is used. The open descriptor moves into the entry, so attributes can be
        // read without resolving the path again.
        entries.push_back({entry.name, target ? resolved(classFolder, *target) : classFolder + "/" + entry.name,
            std::move(*opened)});
    }
    return entries;
}

bool ownerWritable(int dirFd, const std::string &name)
{
    const auto info = sys::statAt(dirFd, name);
    // Tests the owner's write bit, not whether this process may write. statAt does not follow
    // links, so a link counts as not writable, like a missing file.
    return info && info->isRegular() && (info->mode & S_IWUSR) != 0;
}

} // namespace quarnvel::sysfs
