#pragma once

#include <QDialog>

namespace quarnvel {

// The sheet of a feature that is not built yet: only its title, and Done.
class TitleSheet : public QDialog {
    Q_OBJECT
public:
    explicit TitleSheet(const QString &title, QWidget *parent = nullptr);
};

} // namespace quarnvel
