#pragma once

#include "finders/ui/DuplicatesPageServices.h"
#include "ui/ToolReviewSheet.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <string>

class QHBoxLayout;
class QLayout;
class QLabel;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quarnvel {

class FinderController;
class QVPrimaryButton;
class QVSecondaryButton;

// The page every finder shows: title and subtitle, the control row ending in Stop (while a scan
// or a removal runs) or the scan button, the idle, scanning and results panels, the message
// line, Move to Trash with its review sheet, and the error alert. A finder builds its controls,
// its panels and its rows and hands them in.
class FinderPage : public QWidget {
    Q_OBJECT
public:
    [[nodiscard]] ToolReviewSheet *reviewSheet() const { return m_sheet; }
    [[nodiscard]] QMessageBox *alert() const { return m_alert; }

protected:
    struct Words {
        QString name; // the objectName part: "duplicates" gives "qv-page-duplicates", "qv-duplicates-title", …
        QString title;
        QString subtitle;
        QString scan; // the scan button before the first result
        QString reviewNote; // in the review, between the selected size and what happens to each file
    };
    struct Found {
        QWidget *panel;
        QScrollArea *list;
        QVBoxLayout *rows; // ends in a stretch
    };

    FinderPage(FinderController &finder, Words words, DuplicatesPageServices services, QWidget *parent);

    // The page's controls go into the returned row; finishControls adds Stop and the scan button.
    QHBoxLayout *startControls();
    void finishControls(QHBoxLayout *row);
    // The bar over a heading and the count of files checked; below goes under them.
    [[nodiscard]] QWidget *makeScanningPanel(QWidget *below = nullptr);
    [[nodiscard]] QWidget *makeClearButton();
    // What was found: above, when given, over the list of rows; under them leading, the busy bar
    // shown while files move and Move to Trash.
    [[nodiscard]] Found makeFound(QLayout *above, QWidget *leading, int rowSpacing);
    // The results: leading, when given, over what was found or the panel that says nothing was.
    [[nodiscard]] QWidget *makeResults(QWidget *empty, QWidget *found, QWidget *leading = nullptr);
    void addPhases(QWidget *idle, QWidget *scanning, QWidget *results);
    // Shows the controller's state once the page is built.
    void showAll();

    void showFilesChecked(std::int64_t count);
    void showFound(bool found);
    virtual void showResult() = 0;
    virtual void showSelection();
    void showPhase();

    [[nodiscard]] QString objectNameFor(const char *part) const;
    [[nodiscard]] QString displayPath(const std::string &path) const;

    DuplicatesPageServices m_services;
    QWidget *m_controls = nullptr;
    QProgressBar *m_scanBar = nullptr;
    QLabel *m_scanHeading = nullptr;

private:
    void showConfirmation();
    void showError();

    FinderController &m_finder;
    Words m_words;
    QVSecondaryButton *m_stop = nullptr;
    QVPrimaryButton *m_scan = nullptr;
    QVBoxLayout *m_stack = nullptr;
    QStackedWidget *m_phaseArea = nullptr;
    QWidget *m_idle = nullptr;
    QWidget *m_scanning = nullptr;
    QWidget *m_results = nullptr;
    QLabel *m_count = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_found = nullptr;
    QWidget *m_clear = nullptr;
    QProgressBar *m_removing = nullptr;
    QVPrimaryButton *m_move = nullptr;
    QLabel *m_message = nullptr;
    QPointer<ToolReviewSheet> m_sheet;
    QPointer<QMessageBox> m_alert;
};

// The panels' texts: a heading and a secondary line, both centred.
[[nodiscard]] QLabel *centredHeading(const QString &words, QWidget *parent);
[[nodiscard]] QLabel *centredLine(const QString &words, QWidget *parent);
// The idle and empty panels: an icon over a headline and a line of text.
[[nodiscard]] QWidget *iconPanel(const QString &icon, const QString &headline, QLabel *detail);

} // namespace quarnvel
