#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace quarnvel {

// The preview window: one file at a time, the arrow keys move between the items, Escape
// or Space closes it. It opens centred on the window it previews for.
class QuickLookPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize preferredSize {760, 540};

    explicit QuickLookPanel(QWidget *parent = nullptr);

    void showItems(const QStringList &items);
    // Fits the panel inside anchor's frame (minus a margin) and centres it there.
    void centreOn(const QWidget &anchor);
    [[nodiscard]] int currentIndex() const { return m_index; }
    [[nodiscard]] QWidget *currentView() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showItem(int index);

    QStringList m_items;
    int m_index = 0;
    QLabel *m_title;
    QLabel *m_position;
    QStackedWidget *m_views;
    QLabel *m_image;
    QPlainTextEdit *m_text;
    QWidget *m_facts;
    QWidget *m_fileIcon;
    QWidget *m_folderIcon;
    QLabel *m_factsName;
    QLabel *m_factsDetails;
};

} // namespace quarnvel
