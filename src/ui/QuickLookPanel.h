#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace quarnvel {

// The preview window: one file at a time, the arrow keys move between the items, Escape
// or Space closes it.
class QuickLookPanel : public QWidget {
    Q_OBJECT
public:
    explicit QuickLookPanel(QWidget *parent = nullptr);

    void showItems(const QStringList &items);
    [[nodiscard]] int currentIndex() const { return m_index; }
    [[nodiscard]] QWidget *currentView() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showItem(int index);

    QStringList m_items;
    int m_index = 0;
    QStackedWidget *m_views;
    QLabel *m_image;
    QPlainTextEdit *m_text;
    QLabel *m_facts;
};

} // namespace quarnvel
