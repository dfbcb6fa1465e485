#pragma once

#include <QDialog>

#include <functional>

class QPushButton;

namespace quarnvel {

// The About sheet: name, one-line description, version and Done (Escape).
// It does not close itself: onClose closes it.
class AboutView : public QDialog {
    Q_OBJECT
public:
    explicit AboutView(std::function<void()> onClose, QWidget *parent = nullptr);

    [[nodiscard]] QPushButton *doneButton() const { return m_done; }

public slots:
    void reject() override;

private:
    std::function<void()> m_onClose;
    QPushButton *m_done;
};

} // namespace quarnvel
