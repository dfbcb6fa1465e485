/*
 * Turns a removal plan into the title, message, button text and detail list of the confirmation
 * alert. The make function sorts the plan's items by what will happen to them: emptied in place,
 * deleted as system data, or moved to the Trash. It gathers the system files first, because both
 * the file count in the message and the detail lines come from that one map. The cache removal
 * mode then decides between a single running message and separate paragraphs. Nothing is kept
 * between calls.
 */
#include "clean/ui/CleanConfirmationCopy.h"

#include "clean/system/CleanSystemSnapshot.h"
#include "clean/ui/CleanSizeText.h"
#include "foundation/Plural.h"
#include "foundation/Utf8.h"
#include "foundation/qt/FileTexts.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quarnvel {

namespace {

QString counted(std::int64_t count, const char *noun)
{
    return QString::fromStdString(plural(count, noun));
}

struct SystemFile {
    std::string path;
    std::int64_t bytes = 0;
};

// What each System Data item deletes, by item id: each file once, even where two sources list it.
std::map<std::string, std::vector<SystemFile>> systemFiles(const CleanRemovalPlan &plan)
{
    // An item gets a key only when at least one file is recorded for it. An item with no request,
    // or whose files were all listed earlier, stays out of the map, and detailLines then shows its
    // own path.
    std::map<std::string, std::vector<SystemFile>> files;
    if (!plan.systemPlan)
        return files;
    // Shared by all entries, not reset for each: if two entries both list /x/a.log, the file goes
    // to the earlier one and adds 1 to the total, not 2.
    std::set<std::string> seen;
    for (const CleanSystemRemovalPlan::Entry &entry : plan.systemPlan->entries) {
        if (!entry.request)
            continue;
        const CleanSystemSnapshot &snapshot = entry.request->expected;
        for (const FileRecord &record : snapshot.removableRecords()) {
            std::string path = snapshot.root + "/" + record.relativePath();
            // The insert copies the path into the set, so the string can still be moved into the
            // list afterwards.
            if (seen.insert(path).second)
                files[entry.item.id].push_back({std::move(path), record.allocatedBytes});
        }
    }
    return files;
}

QStringList detailLines(const CleanRemovalPlan &plan, const std::map<std::string, std::vector<SystemFile>> &files,
    const std::string &locale)
{
    QStringList lines;
    for (const CleanItem &item : plan.items) {
        const auto found = files.find(item.id);
        // Items without recorded files, which includes those that don't belong to the system plan,
        // get one line with their path and no size.
        if (found == files.end()) {
            lines << FileTexts::path(item.url);
            continue;
        }
        // Spelled as the receipt names them: nothing deleted here can be put back, so two names
        // must never read alike.
        for (const SystemFile &file : found->second)
            lines << QString::fromStdString(withEscapedBytes(file.path)) + QStringLiteral(" \u00b7 ")
                    + cleanSizeText(file.bytes, locale);
    }
    return lines;
}

} // namespace

CleanConfirmationCopy CleanConfirmationCopy::make(const CleanRemovalPlan &plan, const std::string &locale)
{
    const auto n = static_cast<std::int64_t>(plan.items.size());
    const auto emptied = std::ranges::count_if(plan.items, [](const CleanItem &item) { return item.emptyInPlace; });
    // A set, because several entries may carry the same item id and must count as one item in the
    // text.
    std::set<std::string> systemIDs;
    if (plan.systemPlan) {
        for (const auto &entry : plan.systemPlan->entries)
            systemIDs.insert(entry.item.id);
    }
    const auto system = static_cast<std::int64_t>(systemIDs.size());
    // The Trash gets whatever is neither emptied in place nor part of the system plan. With 5
    // items, 1 emptied and 1 from the system plan, trash is 3.
    const auto trash = std::ranges::count_if(
        plan.items, [&systemIDs](const CleanItem &item) { return !item.emptyInPlace && !systemIDs.contains(item.id); });
    const QString closing = QStringLiteral("Anything that changed or is in use is skipped.");
    const auto files = systemFiles(plan);
    // Adds up the lists after duplicates were dropped, so the number in the message matches the
    // file lines that the details show.
    std::int64_t fileCount = 0;
    for (const auto &[id, list] : files)
        fileCount += static_cast<std::int64_t>(list.size());
    const QStringList details = detailLines(plan, files, locale);

    // In this mode the Trash count plays no part in the wording; the message gives the plan's
    // total size instead.
    if (plan.cacheRemovalMode == CacheRemovalMode::permanent) {
        QString message = QStringLiteral("This deletes the selected items (")
            + cleanSizeText(plan.displayBytes(), locale) + QStringLiteral("). They can't be restored from the Trash.");
        if (emptied == 1)
            message += QStringLiteral(" 1 large recent log is emptied; the file itself stays.");
        else if (emptied > 1)
            message += QStringLiteral(" %1 large recent logs are emptied; the files themselves stay.").arg(emptied);
        // The sentence points to the list below, so it is left out when no file was recorded.
        if (fileCount > 0) {
            message += QStringLiteral(" ") + counted(system, "System Data item")
                + (system == 1 ? QStringLiteral(" deletes ") : QStringLiteral(" delete ")) + counted(fileCount, "file")
                + QStringLiteral(", listed below.");
        }
        return {QStringLiteral("Delete ") + counted(n, "item") + QStringLiteral(" permanently?"),
            message + QStringLiteral(" ") + closing, QStringLiteral("Delete permanently"), details};
    }

    // Each group that has members adds its own paragraph, and the closing line comes last, so the
    // message is never empty.
    QStringList paragraphs;
    if (trash > 0) {
        paragraphs << counted(trash, "item") + (trash == 1 ? QStringLiteral(" goes") : QStringLiteral(" go"))
                + QStringLiteral(" to the Trash. Recover files puts ") + (trash == 1 ? "it" : "them")
                + QStringLiteral(" back. Empty the Trash to free the space.");
    }
    if (emptied == 1)
        paragraphs << QStringLiteral("1 large recent log is emptied. The file itself stays.");
    else if (emptied > 1)
        paragraphs << QStringLiteral("%1 large recent logs are emptied. The files themselves stay.").arg(emptied);
    // Unlike the permanent form, this paragraph appears even when no file was recorded; it then
    // ends with a full stop instead of the file count.
    if (system > 0) {
        paragraphs << counted(system, "System Data item")
                + (system == 1 ? QStringLiteral(" is") : QStringLiteral(" are"))
                + QStringLiteral(" deleted permanently")
                + (fileCount > 0 ? QStringLiteral(": ") + counted(fileCount, "file") + QStringLiteral(", listed below.")
                                 : QStringLiteral("."));
    }
    paragraphs << closing;
    // The button names the Trash only if every item goes there. With n at 5 and trash at 3 it
    // reads "Clean selected".
    return {QStringLiteral("Clean ") + counted(n, "item") + QStringLiteral("?"),
        paragraphs.join(QStringLiteral("\n\n")),
        trash == n ? QStringLiteral("Move to Trash") : QStringLiteral("Clean selected"), details};
}

} // namespace quarnvel
