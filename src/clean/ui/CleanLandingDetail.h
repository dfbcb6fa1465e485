#pragma once

#include "clean/ui/CleanButtonLine.h"

namespace quarnvel {

class CleanController;

// The line under the Clean landing's headline once there are results: what the scan or
// the cleanup came to, with its buttons, or the reason it failed.
class CleanLandingDetail : public CleanButtonLine {
    Q_OBJECT
public:
    explicit CleanLandingDetail(CleanController &clean, QWidget *parent = nullptr);

private:
    void rebuild();

    CleanController &m_clean;
};

} // namespace quarnvel
