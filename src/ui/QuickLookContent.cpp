/*
 * Turns a path into what a preview can show: a decoded picture, the start of a UTF-8 text, or a
 * few lines of facts. load() opens the path once and does the rest on that descriptor, so the type
 * check, the folder walk and the reading all concern the same file. Facts are filled in first and
 * stay as the fallback when reading or decoding gives nothing better. A folder is measured by
 * FolderTally, which a tree walk drives entry by entry.
 */
#include "ui/QuickLookContent.h"

#include "platform/Sys.h"
#include "platform/fs/TreeWalk.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QStringDecoder>

#include <fcntl.h>

namespace quarnvel {

namespace {

QString factsOf(const QString &name, const RawStat &info)
{
    const QString modified
        = QLocale().toString(QDateTime::fromSecsSinceEpoch(info.modifiedSeconds), QLocale::LongFormat);
    return QObject::tr("%1\n%2\nModified %3")
        .arg(name, QLocale().formattedDataSize(static_cast<qint64>(info.size), 1, QLocale::DataSizeSIFormat), modified);
}

constexpr std::uint32_t maximumFolderDepth = 64;

// Sizes and names below a folder, without following links; stops at the entry limit.
struct FolderTally : TreeVisitor {
    std::uint64_t bytes = 0;
    std::size_t items = 0;
    // False once the walk has left something out through the entry or depth limit; the totals are
    // then lower bounds and are worded as such.
    bool complete = true;

    WalkStep visit(const WalkEntry &entry) override
    {
        if (!entry.folder) // the folder itself
            return WalkStep::descend;
        // Tested before counting, so a folder with exactly 20'000 entries is still complete; the
        // next entry found ends the walk.
        if (items == QuickLookContent::folderEntryLimit) {
            complete = false;
            return WalkStep::stop;
        }
        ++items;
        // An entry that has no stat counts as an item but adds no bytes.
        if (!entry.stat)
            return WalkStep::skip;
        bytes += entry.stat->allocatedBytes();
        return WalkStep::descend;
    }
    WalkStep failed(const WalkFailure &failure) override
    {
        if (failure.kind == WalkFailureKind::depth)
            complete = false;
        return WalkStep::skip;
    }
};

void tally(int folderFd, FolderTally &total)
{
    TreeWalkOptions options;
    options.limits.depth = maximumFolderDepth;
    options.crossMounts = true;
    options.leaves = false;
    (void)TreeWalk::run(folderFd, ".", ".", total, options, {}); // how it ended is in total
}

QString folderFactsOf(const QString &name, int folderFd, const RawStat &info)
{
    FolderTally total;
    tally(folderFd, total);
    const QLocale locale;
    const QString size = locale.formattedDataSize(static_cast<qint64>(total.bytes), 1, QLocale::DataSizeSIFormat);
    const QString items = total.items == 1
        ? QObject::tr("1 item")
        : QObject::tr("%1 items").arg(locale.toString(static_cast<qulonglong>(total.items)));
    const QString modified = locale.toString(QDateTime::fromSecsSinceEpoch(info.modifiedSeconds), QLocale::LongFormat);
    return total.complete ? QObject::tr("%1\nFolder \u00b7 %2 \u00b7 %3\nModified %4").arg(name, size, items, modified)
                          : QObject::tr("%1\nFolder \u00b7 at least %2 \u00b7 more than %3\nModified %4")
                                .arg(name, size, items, modified);
}

bool looksLikeText(const std::string &bytes)
{
    if (bytes.find('\0') != std::string::npos)
        return false;
    // The decoder is stateful: a character cut in two by the prefix's end is held back as
    // unfinished, not reported as an error. Empty input passes as text.
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

} // namespace

QuickLookContent QuickLookContent::load(const QString &path)
{
    QuickLookContent content;
    content.name = QFileInfo(path).fileName();
    // Non-blocking, so a FIFO swapped in after the check cannot hang the open; the type is
    // checked again on the descriptor before anything is read.
    auto fd = sys::openKeepingAccessTime(AT_FDCWD, path.toStdString(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) {
        content.facts = QObject::tr("%1\nThis file can no longer be opened.").arg(content.name);
        return content;
    }
    auto info = sys::fstat(fd->get());
    if (info && info->isDirectory()) {
        content.folder = true;
        content.facts = folderFactsOf(content.name, fd->get(), *info);
        return content;
    }
    if (!info || !info->isRegular()) {
        content.facts = QObject::tr("%1\nOnly regular files can be previewed.").arg(content.name);
        return content;
    }
    content.facts = factsOf(content.name, *info);

    auto bytes = sys::readPrefix(fd->get(), imageLimit);
    if (!bytes)
        return content;
    // The buffer only points at data, so data must outlive the reader.
    QByteArray data(bytes->data(), static_cast<qsizetype>(bytes->size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A read that fills the limit may have cut the file short, so no picture is tried; a file of
    // exactly 64 MiB is treated the same way. A picture that fails to decode falls through to the
    // text test.
    if (bytes->size() < imageLimit && reader.canRead()) {
        content.image = reader.read();
        if (!content.image.isNull()) {
            content.kind = Kind::image;
            return content;
        }
    }
    const std::string prefix = bytes->substr(0, textLimit);
    if (looksLikeText(prefix)) {
        content.kind = Kind::text;
        content.text = QString::fromUtf8(prefix.data(), static_cast<qsizetype>(prefix.size()));
    }
    return content;
}

} // namespace quarnvel
