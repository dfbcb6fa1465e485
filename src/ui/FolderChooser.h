#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace quarnvel {

// A window-modal folder dialog in which several folders can be chosen at once; done gets the
// chosen folders in order, or nothing when the dialog was dismissed. It never blocks. The
// message, when given, says what the chosen folders are used for; the dialog starts in
// start, or in the home folder.
void chooseFolders(QWidget *parent, const QString &title, std::function<void(std::vector<std::string>)> done,
    const QString &message = {}, const QString &start = {});

} // namespace quarnvel
