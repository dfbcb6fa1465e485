#pragma once

#include <QFrame>

#include <functional>
#include <vector>

class QAbstractButton;

namespace quarnvel {

// The Software page's filter choices: a frameless popup under the filter button, one row
// per choice with a check mark on the chosen one. Choosing a row runs it and closes.
class AppsFilterPopover : public QFrame {
    Q_OBJECT
public:
    struct Option {
        QString title;
        QString name; // the row's object name
        bool selected = false;
        std::function<void()> choose;
        bool dividerBefore = false; // a line above the row, setting it apart from the ones before
    };

    AppsFilterPopover(std::vector<Option> options, QWidget *parent);

    // Opens below anchor, its left edges aligned.
    void popup(const QWidget &anchor);
};

} // namespace quarnvel
