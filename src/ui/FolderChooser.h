#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace quarnvel {

// Asks for one or more folders in a window-modal dialog and returns at once; done gets the
// chosen folders, or nothing when the dialog was cancelled.
void chooseFolders(QWidget *parent, const QString &title, std::function<void(std::vector<std::string>)> done);

} // namespace quarnvel
