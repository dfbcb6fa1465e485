#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace quarnvel {

// "Quit without confirming fan and battery settings?" The alert answers later, without
// a nested event loop; reply(true) is "Quit Anyway".
void confirmQuitWithoutRestore(QWidget *window, std::function<void(bool quitAnyway)> reply);
// Items in the Trash that Recover cannot list: their record could not be saved.
void confirmQuitWithUnrecordedMoves(
    QWidget *window, const std::vector<std::string> &names, std::function<void(bool quitAnyway)> reply);

} // namespace quarnvel
