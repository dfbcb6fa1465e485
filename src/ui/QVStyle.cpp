#include "ui/QVStyle.h"

namespace quarnvel {

QColor QVStyle::background() { return QColor(0x16, 0x18, 0x1d); }

} // namespace quarnvel
