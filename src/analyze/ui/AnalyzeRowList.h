#pragma once

#include <QListView>

#include <functional>

namespace quarnvel {

class AnalyzeController;

// A list of the Analyze page's rows (the sidebar, Biggest Files, the search results) whose
// keyboard row is the chosen row, as a card list's current row is the one its keys act on:
// the arrows choose the row they reach, and a row chosen elsewhere (a click, the treemap)
// becomes the keyboard's row, none while nothing is chosen. A click chooses, or previews on
// the row's eye; the menu key and Shift+F10 open the row's menu.
class AnalyzeRowList : public QListView {
    Q_OBJECT
public:
    struct Actions {
        // Chooses the row's item; a row without one (the row of small items) leaves none chosen.
        std::function<void(int row)> choose;
        // The row of the chosen item, -1 where no row holds it.
        std::function<int()> chosenRow;
        // A left click on the row away from its eye; choose where absent.
        std::function<void(int row)> click;
        // The eye at the row's right; absent where the rows have none.
        std::function<void(int row)> preview;
    };

    AnalyzeRowList(const QString &name, QAbstractItemModel &model, QAbstractItemDelegate *delegate, Actions actions,
        QWidget *parent = nullptr);

    // The rows of the Analyze list model, chosen by the controller's selection.
    [[nodiscard]] static Actions entryActions(
        AnalyzeController &analyze, std::function<void(int row)> click, std::function<void(int row)> preview);

    // Shows the chosen row and makes it the keyboard's; called whenever the choice changes.
    void followChoice();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void chooseCurrent();

    Actions m_actions;
    // While the list chooses its own row, a row without an item keeps the keyboard.
    bool m_choosing = false;
};

} // namespace quarnvel
