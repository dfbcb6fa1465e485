/*
 * Follows the navigation object: its page, scope and quitting signals each lead to a method that
 * reads the current value again and brings the widgets into line. Pages sit in a stack that starts
 * with title labels, which features later swap for their own views. A sheet is opened for the
 * current scope, and its end is written back to the navigation, so the two stay in step. While
 * quitting, the shell is disabled and a centred banner is raised above it.
 */
#include "app/AppWindow.h"

#include "app/RootScopeSheet.h"
#include "ui/AppNavigation.h"
#include "ui/QVBusyBar.h"
#include "ui/QVFonts.h"
#include "ui/QVShell.h"
#include "ui/QVSidebar.h"
#include "ui/QVStyle.h"
#include "ui/ReferenceStyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStackedWidget>

namespace quarnvel {

namespace {

// The page of a feature that is not built yet shows only its title.
QWidget *pageTitle(const QString &title, const QString &identifier)
{
    auto *label = new QLabel(title);
    label->setObjectName(identifier);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(QVFonts::display(28, QFont::Medium));
    return label;
}

// A rounded strip with a progress bar and a line of text. The widget paints its own capsule, since
// a plain QWidget subclass has no such background.
class QuittingBanner : public QWidget {
public:
    explicit QuittingBanner(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName("qv-quitting-banner");
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(10);
        QProgressBar *progress = busyBar({36, 6}, this);
        auto *text = new QLabel(tr("Stopping current tasks before quitting\u2026"), this);
        text->setFont(QVStyle::systemFont(12));
        row->addWidget(progress, 0, Qt::AlignVCenter);
        row->addWidget(text, 0, Qt::AlignVCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        // A radius of half the height makes the ends full half circles: a banner 36 high gets a
        // radius of 18.
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.fillPath(capsule, ReferenceStyle::navFill());
    }
};

} // namespace

AppWindow::AppWindow(AppNavigation &navigation, QWidget *parent)
    : QWidget(parent)
    , m_navigation(navigation)
    , m_shell(new QVShell(navigation, this))
    , m_pages(new QStackedWidget)
    , m_aiPane(pageTitle(tr("AI Tidy-Up"), QStringLiteral("qv-page-ai")))
    , m_banner(new QuittingBanner(this))
{
    // A click on the background gives it the window's keys; it is no control, so Tab passes it.
    setFocusPolicy(Qt::ClickFocus);
    m_shell->setContent(m_pages);
    m_pages->addWidget(m_aiPane);
    for (AppPage page : allAppPages) {
        QWidget *view = pageTitle(QVSidebar::title(page), "qv-page-" + toString(page));
        m_pageViews[page] = view;
        m_pages->addWidget(view);
    }
    connect(&m_navigation, &AppNavigation::pageChanged, this, &AppWindow::showPage);
    connect(&m_navigation, &AppNavigation::scopeChanged, this, &AppWindow::presentScope);
    connect(&m_navigation, &AppNavigation::quittingChanged, this, &AppWindow::showQuitting);
    // The signals report changes only, so the starting state has to be applied by hand.
    showPage();
    showQuitting();
}

void AppWindow::setPageView(AppPage page, QWidget *view)
{
    replaceView(m_pageViews[page], view);
}

void AppWindow::setAiPane(QWidget *pane)
{
    replaceView(m_aiPane, pane);
}

// The slot is a reference to the member or map entry that holds the view, so it points to the new
// view before showPage reads it. The old view is deleted here, and callers must keep no pointer to
// it. Removing the current widget makes the stack pick another, which is why showPage runs last.
void AppWindow::replaceView(QWidget *&slot, QWidget *view)
{
    m_pages->removeWidget(slot);
    delete slot;
    slot = view;
    m_pages->addWidget(view);
    showPage();
}

void AppWindow::setSheet(ScopeTopic topic, SheetFactory factory)
{
    m_sheetFactories[topic] = std::move(factory);
}

QWidget *AppWindow::currentPageView() const
{
    return m_pages->currentWidget();
}

void AppWindow::showPage()
{
    // The AI Tidy-Up pane wins over the page, which keeps its value underneath.
    m_pages->setCurrentWidget(m_navigation.aiVisible() ? m_aiPane : m_pageViews.at(m_navigation.page()));
}

void AppWindow::presentScope()
{
    const auto scope = m_navigation.scope();
    // The same topic with its sheet still alive needs no work. m_sheet is a QPointer, so it turns
    // null once the dialog is destroyed and a new sheet can then be made.
    if (m_sheet && scope == m_sheetTopic)
        return;
    closeSheet();
    if (!scope)
        return;
    const ScopeTopic topic = *scope;
    const auto factory = m_sheetFactories.find(topic);
    m_sheet = factory != m_sheetFactories.end() ? factory->second(this) : makeRootScopeSheet(topic, m_navigation, this);
    if (!m_sheet) {
        m_navigation.setScope(std::nullopt); // nothing to show for it here
        return;
    }
    m_sheetTopic = topic;
    // However the sheet ends, the navigation's scope goes back to none.
    connect(m_sheet, &QDialog::finished, this, [this, topic] {
        // The scope may already have moved to another topic; clearing it then would dismiss the
        // wrong sheet.
        if (m_navigation.scope() == topic)
            m_navigation.setScope(std::nullopt);
    });
    m_sheet->open();
}

void AppWindow::closeSheet()
{
    if (!m_sheet)
        return;
    QDialog *sheet = m_sheet;
    m_sheet = nullptr;
    // Disconnected first, so that retiring this sheet can't run the finished handler and clear the
    // scope. Deletion is deferred because the call may come from one of the sheet's own signals.
    sheet->disconnect(this);
    sheet->hide();
    sheet->deleteLater();
}

void AppWindow::showQuitting()
{
    const bool quitting = m_navigation.isQuitting();
    m_shell->setEnabled(!quitting);
    m_banner->setVisible(quitting);
    m_banner->raise();
    // The handler ignores its event, so null is fine here; the call lays out the shell and the
    // banner without a real resize.
    resizeEvent(nullptr);
}

void AppWindow::resizeEvent(QResizeEvent *)
{
    m_shell->setGeometry(rect());
    const QSize banner = m_banner->sizeHint();
    // Centred at its preferred size: in a window 1000 wide, a banner 300 wide starts at x = 350.
    m_banner->setGeometry(
        (width() - banner.width()) / 2, (height() - banner.height()) / 2, banner.width(), banner.height());
}

void AppWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Escape does nothing while a plan is pending or a scope is set; otherwise it runs the exit
    // command.
    if (m_navigation.hooks().hasPendingPlan() || m_navigation.scope())
        return;
    m_navigation.hooks().exitCommand();
}

} // namespace quarnvel
