#pragma once

#include <QColor>

namespace quarnvel {

// The application's colours, shared by every view.
struct QVStyle {
    static QColor background();
};

} // namespace quarnvel
