#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace quarnvel {

class AnalyzeController;

// The sidebar's status footer: the busy line of a removal, sizing and its stop, the skipped
// folders, the longer scan offer, the last removal's outcome and the hint. Its widgets are
// made once and only change text and visibility, so nothing is built while the window goes,
// and focus stays on the footer's control as one takes the place of another. While the
// pointer is over the footer none of its controls moves: a part that goes keeps its space,
// and one that would push a control away comes once the pointer has left.
class AnalyzeSidebarFooter : public QWidget {
    Q_OBJECT
public:
    AnalyzeSidebarFooter(AnalyzeController &analyze, int width, QWidget *parent = nullptr);

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    // Before the focused control hides or turns off: focus goes to the first control that
    // stays (the one taking its place first), else the footer keeps it until one comes.
    void keepFocus(const QList<QWidget *> &staying, const QList<QWidget *> &coming);

    AnalyzeController &m_analyze;
    int m_width;
    QVBoxLayout *m_layout;
    QProgressBar *m_busy;
    QLabel *m_sizing;
    QPushButton *m_stopSizing;
    QPushButton *m_skipped;
    QPushButton *m_scanLonger;
    QLabel *m_outcome;
    QLabel *m_hint;
    // While the footer holds focus: the control that takes the place of the one that had it,
    // and that one, either of which the work under way may bring.
    QWidget *m_awaited = nullptr;
    QWidget *m_held = nullptr;
    bool m_pointerInside = false;
};

} // namespace quarnvel
