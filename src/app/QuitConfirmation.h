#pragma once

#include <functional>

class QWidget;

namespace quarnvel {

// "Quit without confirming fan and battery settings?" The alert answers later, without
// a nested event loop; reply(true) is "Quit Anyway".
void confirmQuitWithoutRestore(QWidget *window, std::function<void(bool quitAnyway)> reply);

} // namespace quarnvel
