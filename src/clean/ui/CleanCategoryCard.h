#pragma once

#include "clean/engine/CleanKinds.h"
#include "clean/ui/CleanItemRow.h"
#include "ui/QVCard.h"

#include <vector>

class QLabel;

namespace quarnvel {

class CleanController;
class QVRowButton;
class QVSelectionButton;
class QVIcon;

// One category of the review list: check box, title, count, description, sizes and the
// expand control, then its rows while expanded.
class CleanCategoryCard : public QVCard {
    Q_OBJECT
public:
    // unlockBlock, when given, stands below the rows; the card owns it.
    CleanCategoryCard(CleanController &clean, CleanCategory category, const CleanRowServices &services,
        QWidget *unlockBlock = nullptr, QWidget *parent = nullptr);

    [[nodiscard]] CleanCategory category() const { return m_category; }
    [[nodiscard]] const std::vector<CleanItemRow *> &rows() const { return m_rows; }
    // "3/5 selected".
    [[nodiscard]] QString countText() const;
    // One size, or "selected / total".
    [[nodiscard]] QString sizeText() const;
    // Redraws what depends on the selection.
    void refresh();

private:
    CleanController &m_clean;
    CleanCategory m_category;
    CleanRowServices m_services;
    QVSelectionButton *m_check;
    QVRowButton *m_expand;
    QLabel *m_count;
    QLabel *m_size;
    std::vector<CleanItemRow *> m_rows;
};

} // namespace quarnvel
