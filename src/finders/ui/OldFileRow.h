#pragma once

#include "finders/engine/OldFile.h"
#include "finders/ui/DuplicatesPageServices.h"
#include "ui/QVRowButton.h"

namespace quarnvel {

class QVSelectionButton;
class OldFilesController;

// One item on the Old Files page: a click anywhere outside its buttons toggles it.
class OldFileRow : public QVRowButton {
    Q_OBJECT
public:
    OldFileRow(OldFilesController &oldFiles, OldFile item, const DuplicatesPageServices &services,
        QWidget *parent = nullptr);

    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    OldFilesController &m_oldFiles;
    OldFile m_item;
    const DuplicatesPageServices &m_services;
    QVSelectionButton *m_check;
};

// The title of a backup, else the file's name.
[[nodiscard]] QString displayName(const OldFile &item);

} // namespace quarnvel
