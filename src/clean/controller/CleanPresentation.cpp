/*
 * Turns a removal's outcome into the sentences the page shows. Both removalSummary and removalLine
 * build on the same list of counts and differ in what follows the number of skipped items: the
 * summary uses a fixed phrase, while the line looks through the skipped items for a reason worth
 * naming. failureText shortens an engine message to its first sentence plus those that tell what
 * became of the files.
 */
#include "clean/controller/CleanPresentation.h"

#include "foundation/FriendlyMessage.h"
#include "foundation/Plural.h"
#include "foundation/TrashFailure.h"

#include <QStringList>

#include <algorithm>

namespace quarnvel {

namespace {

// Strips only spaces and tabs, so line breaks at either end stay.
QString trimmedSpacesAndTabs(QStringView text)
{
    auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start).toString();
}

} // namespace

QString CleanPresentation::failureText(const std::string &message)
{
    const QString text = QString::fromStdString(message);
    // Already what happened and what to do, and it may name a folder with dots in it.
    if (isTrashFailureSentence(message))
        return text;
    QStringList sentences;
    for (QStringView piece : QStringView(text).split(u'.', Qt::SkipEmptyParts)) {
        if (QString sentence = trimmedSpacesAndTabs(piece); !sentence.isEmpty())
            sentences.append(sentence);
    }
    // A message that is empty or holds nothing but dots and blanks is returned as it came.
    if (sentences.isEmpty())
        return text;
    QStringList parts {QString::fromStdString(
        FriendlyMessage::text((sentences.front() + u'.').toStdString(), FriendlyMessage::Context::action))};
    // Later sentences survive only if they mention the Trash or a removal. From "Access failed.
    // The file is still in the Trash. Code 5." the second is kept and the third dropped; the first
    // is always kept, in its friendly wording.
    for (qsizetype i = 1; i < sentences.size(); ++i) {
        const QString &sentence = sentences[i];
        if (sentence.contains(u"trash", Qt::CaseInsensitive) || sentence.contains(u"removed", Qt::CaseInsensitive))
            parts.append(sentence + u'.');
    }
    return parts.join(u' ');
}

namespace {

// skipped: what follows the number of skipped items.
QString summary(const std::optional<CleanRemovalResult> &result, const QString &skipped)
{
    std::int64_t removed = 0;
    std::int64_t putBack = 0;
    std::int64_t skippedCount = 0;
    std::int64_t failed = 0;
    if (result) {
        removed = result->removedCount();
        putBack = result->putBackCount();
        skippedCount = std::ranges::count(result->items, CleanRemovalStatus::skipped, &CleanRemovalItemResult::status);
        failed = std::ranges::count(result->items, CleanRemovalStatus::failed, &CleanRemovalItemResult::status);
    }
    // The cleaned count is given even when it is zero or there is no result; the other counts
    // appear only above zero.
    QStringList parts {QString::fromStdString(plural(removed, "item")) + QStringLiteral(" cleaned")};
    if (putBack > 0)
        parts.append(QString::number(putBack) + QStringLiteral(" put back from the Trash"));
    if (skippedCount > 0)
        parts.append(QString::number(skippedCount) + skipped);
    if (failed > 0)
        parts.append(QString::number(failed) + QStringLiteral(" couldn't be cleaned"));
    return parts.join(QStringLiteral(", "));
}

QString changedOrInUse()
{
    return QStringLiteral(" skipped (changed or in use)");
}

} // namespace

QString CleanPresentation::removalSummary(const std::optional<CleanRemovalResult> &result)
{
    return summary(result, changedOrInUse());
}

QString CleanPresentation::removalLine(const std::optional<CleanRemovalResult> &result)
{
    std::optional<std::string> shared;
    std::optional<std::string> trash;
    bool oneReason = true;
    // Without a result the loop runs over an empty temporary vector, which lives until the loop
    // ends.
    for (const CleanRemovalItemResult &item : result ? result->items : std::vector<CleanRemovalItemResult> {}) {
        if (item.status != CleanRemovalStatus::skipped)
            continue;
        // Each message is compared with the previous skipped one, and a difference is never
        // forgotten: A, B, B still counts as more than one reason.
        if (shared && *shared != item.message)
            oneReason = false;
        shared = item.message;
        if (!trash && isTrashFailureSentence(item.message))
            trash = item.message;
    }
    // A reason shared by all skipped items is tried first, so a Trash failure behind every skip is
    // named here and not repeated by the branch below. An empty shared message falls through to
    // the general phrase.
    if (shared && oneReason && !shared->empty())
        return summary(result, QStringLiteral(" skipped: ") + failureText(*shared));
    // The Trash itself is what the user must mend, whatever else was skipped: said once.
    if (trash)
        return summary(result, QStringLiteral(" skipped")) + QStringLiteral(". ") + QString::fromStdString(*trash);
    return summary(result, changedOrInUse());
}

} // namespace quarnvel
