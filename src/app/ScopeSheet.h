#pragma once

#include "ui/ScopeTopic.h"

#include <QDialog>

class QPushButton;

namespace quarnvel {

// The information sheet of the overview and of the Clean, Optimize and AI topics.
class ScopeSheet : public QDialog {
    Q_OBJECT
public:
    [[nodiscard]] static QString heading(ScopeTopic topic);

    explicit ScopeSheet(ScopeTopic topic, QWidget *parent = nullptr);

    [[nodiscard]] QPushButton *doneButton() const { return m_done; }

private:
    QPushButton *m_done;
};

} // namespace quarnvel
