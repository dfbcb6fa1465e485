#pragma once

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace quarnvel {

class CleanController;

// The last line of the review list: what the scan covered and how to widen it.
class CleanCoverageFooter : public QWidget {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 390;

    explicit CleanCoverageFooter(CleanController &clean, QWidget *parent = nullptr);

    // The texts of the line, buttons and separators, in order.
    [[nodiscard]] QStringList texts() const;
    // The "What's scanned" popover while it shows.
    [[nodiscard]] QWidget *coverage() const { return m_coverage; }
    void toggleCoverage();

private:
    void rebuild();
    QPushButton *addButton(const QString &text, const QString &identifier);
    void addSeparator();

    CleanController &m_clean;
    QHBoxLayout *m_row;
    QPushButton *m_whatsScanned = nullptr;
    QPointer<QWidget> m_coverage;
};

} // namespace quarnvel
