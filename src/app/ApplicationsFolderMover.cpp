/*
 * Decides whether a bundle running from elsewhere should be moved, asks the user, and carries out
 * the move. offerIfNeeded passes its gates in order, then calls move, which takes a decision from
 * plan, lets install place the files when needed, and opens the copy at the destination. Build
 * numbers from each bundle's Info.plist decide between replacing a copy and opening the one
 * already there. This process ends, and the source may be discarded, only after the opening is
 * reported as successful.
 */
#include "app/ApplicationsFolderMover.h"

#include "platform/fs/CopyTree.h"
#include "platform/PropertyList.h"
#include "platform/Sys.h"
#include "foundation/Uuid.h"

#include <QObject>

#include <fcntl.h>
#include <linux/fs.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace quarnvel {

namespace {

std::string parentOf(const std::string &path)
{
    return std::filesystem::path(path).lexically_normal().parent_path().string();
}

std::string nameOf(const std::string &path)
{
    return std::filesystem::path(path).lexically_normal().filename().string();
}

// The path with every symbolic link resolved, or as written when it cannot be.
std::string resolved(const std::string &path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::filesystem::path(path).lexically_normal().string();
}

// The added slash keeps the match to whole names: "/Applications/Tools" is within "/Applications",
// but "/Applications2" is not.
bool within(const std::string &path, const std::string &folder)
{
    return path == folder || path.starts_with(folder + "/");
}

} // namespace

ApplicationsFolderMover::Environment ApplicationsFolderMover::Environment::production()
{
    return Environment {};
}

ApplicationsFolderMover::ApplicationsFolderMover(Environment environment)
    : m_environment(std::move(environment))
{
}

std::string ApplicationsFolderMover::destination() const
{
    return m_environment.applicationsFolder + "/Quarnvel.app";
}

bool ApplicationsFolderMover::isInApplications(const std::string &bundle) const
{
    // Links are resolved first, so a bundle reached through a link is judged by where it really
    // lies. Subfolders count as well.
    const std::string parent = parentOf(resolved(bundle));
    for (const std::string &folder : {m_environment.applicationsFolder, m_environment.home + "/Applications"}) {
        if (within(parent, folder))
            return true;
    }
    return false;
}

// Returns 0 for anything that can't be read as a build: no folder, no list, no entry, or an entry
// that is not text. A bundle without a usable number therefore ranks below one with a positive
// number.
std::int64_t ApplicationsFolderMover::build(const std::string &bundle)
{
    auto folder = sys::openat(AT_FDCWD, bundle + "/Contents", O_RDONLY | O_DIRECTORY);
    const auto bytes = folder ? sys::readFileAt(folder->get(), "Info.plist", 1 << 20) : SysResult<std::string>();
    const auto plist = bytes ? parsePropertyList(*bytes) : std::nullopt;
    const PlistValue::Dictionary *info = plist ? plist->get<PlistValue::Dictionary>() : nullptr;
    const auto version = info ? info->find("CFBundleVersion") : PlistValue::Dictionary::const_iterator();
    const std::string *text = info && version != info->end() ? version->second.get<std::string>() : nullptr;
    if (!text || text->empty())
        return 0;
    std::string_view digits = *text;
    // from_chars accepts no plus sign, so one is removed: "+42" gives 42, while "++42" gives 0.
    if (digits.front() == '+')
        digits.remove_prefix(1);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Whole decimal numbers only: "1.2.3", "7a" or an overflow count as no build.
    return error == std::errc() && end == digits.data() + digits.size() && !digits.empty() && digits.front() != '+'
        ? number
        : 0;
}

QString ApplicationsFolderMover::placeName(const std::string &bundle)
{
    const std::filesystem::path parent(parentOf(bundle));
    const QString name = QString::fromStdString(parent.filename().string());
    // The path iterates as "/", "Volumes" and the volume's name, hence 3.
    // "/Volumes/Disk/Quarnvel.app" gives "the Disk disk image"; "/home/me/Downloads/Quarnvel.app"
    // gives "your Downloads folder".
    const bool volume = parent.string().starts_with("/Volumes/") && std::distance(parent.begin(), parent.end()) == 3;
    return volume ? QObject::tr("the %1 disk image").arg(name) : QObject::tr("your %1 folder").arg(name);
}

std::expected<ApplicationsFolderMover::Plan, ApplicationsFolderMover::MoveError> ApplicationsFolderMover::plan(
    const std::string &source, bool destinationRunning) const
{
    if (!sys::statAt(AT_FDCWD, destination()))
        return Plan::install;
    // Only a strictly lower build is replaced: 41 gives way to 42, but equal builds, including 0
    // and 0, open the existing copy. Whether that copy is running matters only when it would be
    // replaced.
    if (build(destination()) < build(source)) {
        if (destinationRunning)
            return std::unexpected(MoveError::olderCopyRunning);
        return Plan::replace;
    }
    return Plan::openExisting;
}

SysResult<void> ApplicationsFolderMover::install(const std::string &source, Plan plan) const
{
    auto sourceParent = sys::openat(AT_FDCWD, parentOf(source), O_RDONLY | O_DIRECTORY);
    if (!sourceParent)
        return std::unexpected(sourceParent.error());
    const std::string folderPath = parentOf(destination());
    auto folder = sys::openat(AT_FDCWD, folderPath, O_RDONLY | O_DIRECTORY);
    if (!folder)
        return std::unexpected(folder.error());
    const std::string name = nameOf(destination());
    // The staged copy lies in the destination's own folder, so the renames below stay within one
    // directory. The random part keeps leftovers of earlier attempts from clashing with it.
    const std::string staged = "." + name + ".incoming-" + Uuid::random().toString();
    const std::string stagedPath = folderPath + "/" + staged;
    auto giveUp = [&](SysError error) -> SysResult<void> {
        (void)m_environment.discard(stagedPath); // the error that stopped the move is what the user hears of
        return std::unexpected(error);
    };
    if (auto copied = copyTree(sourceParent->get(), nameOf(source), folder->get(), staged); !copied)
        return giveUp(copied.error());
    if (plan != Plan::replace) {
        // If something has appeared at the destination since the plan was made, this rename fails
        // instead of overwriting it, and the staged copy is discarded.
        if (auto placed = sys::renameat2(folder->get(), staged, folder->get(), name, RENAME_NOREPLACE); !placed)
            return giveUp(placed.error());
        return {};
    }
    // The new copy and the old one trade places in one step; the old one then leaves for
    // the Trash under the hidden name, or comes back when it cannot.
    if (auto swapped = sys::renameat2(folder->get(), staged, folder->get(), name, RENAME_EXCHANGE); !swapped)
        return giveUp(swapped.error());
    // After the exchange, stagedPath names the old copy. If it can't be discarded, a second
    // exchange restores it, and stagedPath then names the new copy. The caller gets the error from
    // the first discard, even when the way back succeeds.
    if (auto discarded = m_environment.discard(stagedPath); !discarded) {
        if (auto back = sys::renameat2(folder->get(), staged, folder->get(), name, RENAME_EXCHANGE); back)
            (void)m_environment.discard(stagedPath); // the new copy; the old one is back in place
        return std::unexpected(discarded.error());
    }
    return {};
}

std::expected<void, ApplicationsFolderMover::MoveError> ApplicationsFolderMover::move(
    const std::string &source, bool discardSource)
{
    const auto decided = plan(source, m_environment.isRunning(destination()));
    if (!decided)
        return std::unexpected(decided.error());
    // Nothing is installed for openExisting. The detailed system error is dropped here, and the
    // caller sees only that the move failed.
    if (*decided != Plan::openExisting && !install(source, *decided))
        return std::unexpected(MoveError::failed);
    // The callback may run after move has returned, so it holds its own copy of source, and this
    // object must still exist by then. A successful return means the opening was requested, not
    // that it has happened.
    m_environment.open(destination(), [this, source, discardSource](bool opened) {
        if (!opened)
            return; // this copy keeps running where it is
        if (discardSource)
            (void)m_environment.discard(source); // the hand-over is done whatever the Trash says
        m_environment.terminate();
    });
    return {};
}

void ApplicationsFolderMover::offerIfNeeded()
{
    // These gates come before any file is looked at: a bundle path ending in ".app", the expected
    // identifier, and no earlier refusal.
    const auto &bundle = m_environment.bundlePath;
    if (!bundle || !bundle->ends_with(".app") || m_environment.bundleIdentifier != bundleIdentifierToMove
        || m_environment.declined())
        return;
    const std::string source = *bundle;
    if (isInApplications(source))
        return;
    // A copy of the same or a later build is already in place, so no question is asked and the
    // source is left where it is.
    if (sys::statAt(AT_FDCWD, destination()) && build(destination()) >= build(source)) {
        (void)move(source, false); // the newer copy opens; nothing is shown either way
        return;
    }
    const Answer answer = m_environment.ask(
        QObject::tr("Quarnvel is running from %1. From Applications it can install its own updates, and it keeps "
                    "working after you clear Downloads.")
            .arg(placeName(source)));
    // Recorded before the answer to the move is looked at, so it holds whether the user agrees or
    // not.
    if (answer.dontAskAgain)
        m_environment.decline();
    if (!answer.move)
        return;
    if (const auto moved = move(source, true); !moved) {
        m_environment.showFailure(moved.error() == MoveError::olderCopyRunning
                ? QObject::tr("An older Quarnvel from Applications is open. Quit it, then open this copy again and "
                              "choose Move to Applications.")
                : QObject::tr("Quit Quarnvel, drag it into the Applications folder in the file manager, then open "
                              "it from there."));
    }
}

} // namespace quarnvel
