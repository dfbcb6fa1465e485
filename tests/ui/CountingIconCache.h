#pragma once

#include "ui/QVIconCache.h"

#include <QPixmap>

#include <string>
#include <vector>

namespace quarnvel::test {

// A cache over a lookup that records the keys it was asked for.
struct CountingCache {
    std::vector<std::string> asked;
    QVIconCache cache {[this](const std::string &key) {
        asked.push_back(key);
        QPixmap pixmap(4, 4);
        pixmap.fill(Qt::green);
        return QIcon(pixmap);
    }};
};

} // namespace quarnvel::test
