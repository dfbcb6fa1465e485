#pragma once

#include "clean/ui/CleanListSheet.h"

namespace quarnvel {

class CleanController;

// What the last scan skipped: each issue's path and a plain reason.
class CleanIssuesView : public CleanListSheet {
    Q_OBJECT
public:
    explicit CleanIssuesView(CleanController &clean, QWidget *parent = nullptr);
};

} // namespace quarnvel
