#pragma once

#include "finders/engine/DuplicateGroup.h"
#include "finders/ui/DuplicatesPageServices.h"
#include "ui/QVFilledPanel.h"


#include <functional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace quarnvel {

class DuplicatesController;

// One group of identical files: a header that opens and closes it, and while open one row
// per file with its check box, the keeper's badge, Quick Look and Reveal.
class DuplicateGroupCard : public QVFilledPanel {
    Q_OBJECT
public:
    DuplicateGroupCard(DuplicatesController &duplicates, DuplicateGroup group, const DuplicatesPageServices &services,
        std::function<void(const std::string &id)> toggleExpanded, QWidget *parent = nullptr);

    [[nodiscard]] const DuplicateGroup &group() const { return m_group; }
    // Follows the selection, the phase and whether the page shows the group open.
    void refresh(bool expanded);
    [[nodiscard]] bool isOpen() const { return m_open; }

private:
    QWidget *makeRow(const DuplicateFile &file);
    void buildRows();

    DuplicatesController &m_duplicates;
    DuplicateGroup m_group;
    const DuplicatesPageServices &m_services;
    std::string m_keeper;
    QVBoxLayout *m_layout;
    QWidget *m_rows = nullptr; // exists only while open
    QLabel *m_chevron = nullptr;
    QWidget *m_chevronIcon = nullptr;
    bool m_open = false;
};

} // namespace quarnvel
