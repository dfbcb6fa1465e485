#pragma once

#include <QImage>
#include <QString>

namespace quarnvel {

// What the preview window shows for one file: the picture, the start of the text, or,
// for anything else, the file's facts.
struct QuickLookContent {
    enum class Kind { image, text, facts };

    // Reads at most this much of a file to preview it.
    static constexpr std::size_t imageLimit = 64 * 1024 * 1024;
    static constexpr std::size_t textLimit = 256 * 1024;
    // A folder's facts count at most this many entries below it, so a huge tree cannot
    // hold up the window.
    static constexpr std::size_t folderEntryLimit = 20'000;

    Kind kind = Kind::facts;
    bool folder = false;
    QString name;
    QImage image;
    QString text;
    QString facts;

    // Reads only a regular file; a folder shows its facts (size and items counted without
    // following links); anything else (a FIFO, a device, a vanished file) is never opened.
    [[nodiscard]] static QuickLookContent load(const QString &path);
};

} // namespace quarnvel
