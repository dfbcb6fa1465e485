#pragma once

#include <QSize>

class QProgressBar;
class QWidget;

namespace quarnvel {

// The bar that runs while work of unknown length goes on: no range, no text, fixed at size.
[[nodiscard]] QProgressBar *busyBar(QSize size, QWidget *parent = nullptr);

} // namespace quarnvel
