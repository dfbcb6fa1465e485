#pragma once

#include "ui/AppPage.h"
#include "ui/ScopeTopic.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

class QStackedWidget;

namespace quarnvel {

class AppNavigation;
class QVShell;

// The one view of the main window: the current page (or the AI Tidy-Up pane) in the
// shell, the sheet of the navigation's scope and, while quitting, a banner over a page
// that no longer reacts.
class AppWindow : public QWidget {
    Q_OBJECT
public:
    using SheetFactory = std::function<QDialog *(QWidget *parent)>;

    explicit AppWindow(AppNavigation &navigation, QWidget *parent = nullptr);

    // Each feature puts its own view in place of the page's title; the root owns it.
    void setPageView(AppPage page, QWidget *view);
    void setAiPane(QWidget *pane);
    // Each feature supplies its own sheet in place of the title-only one.
    void setSheet(ScopeTopic topic, SheetFactory factory);

    [[nodiscard]] QVShell *shell() const { return m_shell; }
    [[nodiscard]] QWidget *currentPageView() const;
    [[nodiscard]] QDialog *openSheet() const { return m_sheet; }
    [[nodiscard]] QWidget *quittingBanner() const { return m_banner; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void replaceView(QWidget *&slot, QWidget *view);
    void showPage();
    void presentScope();
    void closeSheet();
    void showQuitting();

    AppNavigation &m_navigation;
    QVShell *m_shell;
    QStackedWidget *m_pages;
    std::map<AppPage, QWidget *> m_pageViews;
    QWidget *m_aiPane;
    std::map<ScopeTopic, SheetFactory> m_sheetFactories;
    QPointer<QDialog> m_sheet;
    ScopeTopic m_sheetTopic = ScopeTopic::overview;
    QWidget *m_banner;
};

} // namespace quarnvel
