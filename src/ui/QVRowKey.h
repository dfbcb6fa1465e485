#pragma once

class QKeyEvent;

namespace quarnvel {

// What a key asks of the row the keyboard is on, in every list of rows: Space (or Select)
// turns its switch or tick box, Return does its main action, the menu key or Shift+F10
// opens its menu, so laptops without a menu key reach it too.
enum class RowKey { none, toggle, activate, menu };

[[nodiscard]] RowKey rowKey(const QKeyEvent &event);

} // namespace quarnvel
