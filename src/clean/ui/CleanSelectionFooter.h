#pragma once

#include "ui/ByteFormatter.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace quarnvel {

class CleanController;
class QVPrimaryButton;

// Pinned below the review list: how many items are selected, the selection shortcuts and
// the clean button.
class CleanSelectionFooter : public QWidget {
    Q_OBJECT
public:
    CleanSelectionFooter(CleanController &clean, ByteFormatter formatBytes, QWidget *parent = nullptr);

    // Redraws from the controller's selection.
    void refresh();

private:
    CleanController &m_clean;
    ByteFormatter m_formatBytes;
    QLabel *m_count;
    QPushButton *m_all;
    QPushButton *m_none;
    QPushButton *m_recommended;
    QVPrimaryButton *m_remove;
};

} // namespace quarnvel
