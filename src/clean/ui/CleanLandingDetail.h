#pragma once

#include <QWidget>

class QHBoxLayout;

namespace quarnvel {

class CleanController;

// The line under the Clean landing's headline once there are results: what the scan or
// the cleanup came to, with its buttons, or the reason it failed.
class CleanLandingDetail : public QWidget {
    Q_OBJECT
public:
    explicit CleanLandingDetail(CleanController &clean, QWidget *parent = nullptr);

    // The texts of the line, buttons included, in order.
    [[nodiscard]] QStringList texts() const;
    [[nodiscard]] QSize sizeHint() const override;

private:
    void rebuild();
    void addText(const QString &text);
    void addButton(const QString &text, const QString &identifier, const std::function<void()> &action);

    CleanController &m_clean;
    QHBoxLayout *m_row;
};

} // namespace quarnvel
