#pragma once

#include <QListView>

#include <functional>
#include <optional>

namespace quarnvel {

class AnalyzeController;

// A list of the Analyze page's rows (the sidebar, Biggest Files, the search results) whose
// keyboard row is the chosen row, as a card list's current row is the one its keys act on:
// the arrows choose the row they reach, and a row chosen elsewhere (a click, the treemap)
// becomes the keyboard's row, none while nothing is chosen. A click chooses, or previews on
// the row's eye; a double click on the chosen row and Return open it; the menu key and
// Shift+F10 open the row's menu.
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
        // A double click or Return on the row; absent where rows do not open.
        std::function<void(int row)> open;
    };

    AnalyzeRowList(const QString &name, QAbstractItemModel &model, QAbstractItemDelegate *delegate, Actions actions,
        QWidget *parent = nullptr);

    // The rows of the Analyze list model, chosen by the controller's selection.
    // Return and a double click open the row's item as its click does in a folder's list.
    [[nodiscard]] static Actions entryActions(
        AnalyzeController &analyze, std::function<void(int row)> click, std::function<void(int row)> preview);
    // Chooses the row's item, none for the row of small items.
    static void chooseEntryRow(AnalyzeController &analyze, int row);
    // Chooses and opens the row's item: a folder is entered, anything else shown in the file
    // manager; the row of small items opens as a group.
    static void openEntryRow(AnalyzeController &analyze, int row);

    // Shows the chosen row and makes it the keyboard's; called whenever the choice changes.
    void followChoice();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void chooseCurrent();

    Actions m_actions;
    // While the list chooses its own row, a row without an item keeps the keyboard.
    bool m_choosing = false;
    // The row a double click opens once its release comes, so that what the opening shows
    // never takes that release; a press starts afresh.
    std::optional<int> m_opening;
};

} // namespace quarnvel
