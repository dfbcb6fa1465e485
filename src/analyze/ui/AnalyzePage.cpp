/*
 * Builds a page from a sidebar, a path bar and a stack of five main views, and keeps it in step
 * with the scan controller, the search controller and its own inspector model. Clicks and keys
 * call a controller, that model or a service; the signals that come back make a slot here choose
 * the main view again, or open or close a sheet to match the new state. One list model feeds both
 * the sidebar and the biggest files list, so it must exist before them and be detached from both
 * before it is destroyed.
 */
#include "analyze/ui/AnalyzePage.h"

#include "analyze/controller/AnalyzeByteText.h"
#include "analyze/controller/AnalyzeController.h"
#include "analyze/controller/AnalyzeListModel.h"
#include "analyze/controller/FileSearchController.h"
#include "analyze/presentation/AnalyzeListPresentation.h"
#include "analyze/ui/AnalyzeBreadcrumbBar.h"
#include "analyze/ui/AnalyzeInspectorView.h"
#include "analyze/ui/AnalyzeRowDelegate.h"
#include "analyze/ui/AnalyzeRowList.h"
#include "analyze/ui/AnalyzeSidebar.h"
#include "analyze/ui/AnalyzeSkippedReason.h"
#include "analyze/ui/AnalyzeTreemapCanvas.h"
#include "analyze/ui/AnalyzeViewStyle.h"
#include "analyze/ui/AnalyzeWindowInset.h"
#include "analyze/ui/FileSearchResults.h"
#include "foundation/FriendlyMessage.h"
#include "ui/QVBusyBar.h"
#include "ui/QVFonts.h"
#include "ui/QVIconButton.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"
#include "ui/QuickLookPreview.h"
#include "ui/ToolDetailsSheet.h"
#include "ui/ToolReviewSheet.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>

#include <cmath>

namespace quarnvel {

namespace {

// The colour goes into the label's own palette as WindowText, the role QLabel draws its text with.
// The label has no parent yet; the layout it is added to gives it one.
QLabel *text(const QString &value, const QFont &font, const QColor &colour)
{
    auto *label = new QLabel(value);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Only the last path component counts, in any letter case: "/x/Foo.APP" is a bundle, while
// "/x/app" is not, for want of a dot. Without a slash rfind gives npos, and npos + 1 wraps to 0,
// so the whole string is taken as the name.
bool isBundle(const std::string &path)
{
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && QString::fromStdString(name.substr(dot + 1)).toLower() == QStringLiteral("app");
}

// "/a/b" gives "/a". For "/a" the slash is at 0 and cutting there would leave an empty string, so
// the root is returned instead, as it is for a path without any slash.
std::string parentOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

} // namespace

// Members are initialised in the order the header declares them, and several depend on that: the
// inspector reads the measure function from m_services, because the parameter has been moved from
// by then, and the sidebar and the biggest files list take *m_list. Keep m_services and m_list
// declared ahead of their users. The lambdas only capture this and run later, so they may name
// members that come further down.
AnalyzePage::AnalyzePage(AnalyzeController &analyze, FileSearchController &search, Services services, QWidget *parent)
    : QWidget(parent)
    , m_analyze(analyze)
    , m_search(search)
    , m_services(std::move(services))
    , m_inspector(m_services.measure)
    , m_list(std::make_unique<AnalyzeListModel>(analyze))
    , m_sidebar(new AnalyzeSidebar(
          analyze, *m_list, [this](const AnalyzeEntry &entry, const QPoint &at) { entryMenu(entry, this)->popup(at); }))
    , m_breadcrumb(new AnalyzeBreadcrumbBar(analyze, search,
          [this] {
              // While search results show, the selected entry is hidden behind them, so nothing is
              // inspected then.
              if (const std::optional<AnalyzeEntry> entry = m_analyze.selectedEntry();
                  entry && !m_search.showsResults())
                  inspect(*entry);
          }))
    , m_main(new QStackedWidget)
    , m_results(new FileSearchResults(
          search,
          [this](const FileSearchHit &hit, const QPoint &at) {
              // popup() returns at once, so the menu must outlive this call: it lives on the heap
              // and deletes itself when closed. The actions hold copies of the hit and its path
              // for the same reason.
              auto *menu = new QMenu(this);
              menu->setAttribute(Qt::WA_DeleteOnClose);
              const QString path = QString::fromStdString(hit.url.path);
              menu->addAction(tr("Preview"), this, [this, path] { m_services.preview.toggle({path}); });
              menu->addAction(tr("Open"), this, [this, hit] { m_services.openFile(hit.url.path); });
              menu->addAction(tr("Show in Folder"), this, [this, hit] { m_services.reveal(hit.url); });
              // A plain folder is shown itself; a file or an application bundle is shown through
              // the folder that holds it. So "/d/docs" stays "/d/docs", while "/d/a.txt" and
              // "/d/Foo.app" both become "/d".
              const std::string target
                  = hit.isDirectory && !isBundle(hit.url.path) ? hit.url.path : parentOf(hit.url.path);
              // A target outside the configured scan area gets no menu line at all, rather than
              // one that leads nowhere.
              if (m_analyze.configuration().containsPath(target))
                  menu->addAction(tr("Show in Analyze"), this, [this, target] {
                      // Search results take precedence over the other main views, so the query is
                      // cleared first to bring the folder into sight.
                      m_search.setQuery(QString());
                      m_analyze.navigate(AnalyzeLocation::folder(FileUrl::directory(target)));
                  });
              menu->addAction(tr("Copy path"), this, [this, path] { m_services.copyText(path); });
              menu->popup(at);
          },
          [this](const FileSearchHit &hit) { m_services.preview.toggle({QString::fromStdString(hit.url.path)}); }))
    , m_loading(new QWidget)
    , m_loadingCount(text({}, QVStyle::systemFont(12), AnalyzeViewStyle::secondary()))
    , m_loadingPath(text({}, QVStyle::systemFont(12), AnalyzeViewStyle::secondary()))
    , m_empty(new QWidget)
    , m_biggest(new AnalyzeRowList(QStringLiteral("qv-analyze-largest-files"), *m_list,
          new AnalyzeRowDelegate(analyze, AnalyzeRowDelegate::Style::biggestFiles),
          AnalyzeRowList::entryActions(analyze, {},
              [this](int row) {
                  // View rows and listRows() share the same numbering. A row without an entry has
                  // no single path to preview and is passed over.
                  if (const AnalyzeEntry *entry = m_analyze.listRows().at(static_cast<std::size_t>(row)).entry())
                      m_services.preview.toggle({QString::fromStdString(entry->url.path)});
              })))
    , m_treemap(new AnalyzeTreemapCanvas(
          analyze, [this](const AnalyzeEntry &entry, const QPoint &at) { entryMenu(entry, this)->popup(at); }))
{
    setObjectName(QStringLiteral("qv-analyze"));
    // A click on the background gives it Space; it is no control, so Tab passes it.
    setFocusPolicy(Qt::ClickFocus);
    auto *page = new QHBoxLayout(this);
    page->setContentsMargins(24, 22, 24, 16);
    page->setSpacing(0);
    page->addWidget(m_sidebar);
    auto *main = new QVBoxLayout;
    main->setSpacing(6);
    // The toolbar starts below the shell's Tools and Recover links, which sit above its right end.
    main->setContentsMargins(0, 30, 0, 0);
    main->addWidget(m_breadcrumb);
    main->addWidget(m_main, 1);
    page->addLayout(main, 1);
    // The content starts below whatever the window draws above it; with the window
    // manager's own title bar nothing.
    auto *inset = new AnalyzeWindowInsetObserver(*this);
    // The reported height is added to the fixed 22 on each report, not to the last margin, so
    // repeated reports don't pile up: a height of 28.4 gives 22 + 28 = 50.
    inset->setReport(
        [page](double top) { page->setContentsMargins(24, 22 + static_cast<int>(std::lround(top)), 24, 16); });

    // Scan progress, revealed after a short delay.
    auto *loading = new QVBoxLayout(m_loading);
    loading->setSpacing(14);
    // This stretch and the one at the end share the spare height, which keeps the block vertically
    // centred.
    loading->addStretch();
    loading->addWidget(busyBar({120, 6}), 0, Qt::AlignHCenter);
    auto *title = text(tr("Analyzing your files"), QVFonts::display(22, QFont::Medium), QVStyle::text());
    loading->addWidget(title, 0, Qt::AlignHCenter);
    m_loadingCount->setObjectName(QStringLiteral("qv-analyze-loading-count"));
    loading->addWidget(m_loadingCount, 0, Qt::AlignHCenter);
    // The same 460 is the width the progress text is elided to below; change both together, or the
    // path is cut off or shortened too early.
    m_loadingPath->setMaximumWidth(460);
    loading->addWidget(m_loadingPath, 0, Qt::AlignHCenter);
    auto *stop = new QVSecondaryButton(tr("Stop scan"));
    stop->setObjectName(QStringLiteral("qv-analyze-stop-scan"));
    connect(stop, &QAbstractButton::clicked, this, [this] { m_analyze.cancel(); });
    loading->addSpacing(4);
    loading->addWidget(stop, 0, Qt::AlignHCenter);
    loading->addStretch();
    m_loading->setObjectName(QStringLiteral("qv-analyze-loading"));
    // chooseMainView() fetches this effect back through graphicsEffect() and casts it without a
    // check, so the loading view must keep an effect of exactly this type.
    auto *fade = new QGraphicsOpacityEffect(m_loading);
    m_loading->setGraphicsEffect(fade);

    auto *empty = new QVBoxLayout(m_empty);
    empty->setSpacing(12);
    empty->addStretch();
    empty->addWidget(
        text(tr("Nothing to show yet"), QVStyle::systemFont(14, QFont::Medium), QVStyle::text()), 0, Qt::AlignHCenter);
    auto *again = new QVSecondaryButton(tr("Scan again"));
    again->setObjectName(QStringLiteral("qv-analyze-empty-scan"));
    connect(again, &QAbstractButton::clicked, this, [this] { m_analyze.refresh(); });
    empty->addWidget(again, 0, Qt::AlignHCenter);
    empty->addStretch();
    m_empty->setObjectName(QStringLiteral("qv-analyze-empty"));

    // The point arrives in viewport coordinates, which suits indexAt() and is why the viewport,
    // not the list, maps it to the screen. A click below the last row yields an invalid index and
    // opens no menu.
    connect(m_biggest, &QListView::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_biggest->indexAt(at);
        if (!index.isValid())
            return;
        const AnalyzeListRow &row = m_analyze.listRows().at(static_cast<std::size_t>(index.row()));
        if (row.entry())
            entryMenu(*row.entry(), this)->popup(m_biggest->viewport()->mapToGlobal(at));
    });
    connect(&analyze, &AnalyzeController::selectedIDChanged, m_biggest, &AnalyzeRowList::followChoice);

    // The stack takes ownership of the views and makes the first one added current. That choice is
    // provisional: chooseMainView() at the end of the constructor sets the right one.
    for (QWidget *view : {static_cast<QWidget *>(m_results), m_loading, m_empty, static_cast<QWidget *>(m_biggest),
             static_cast<QWidget *>(m_treemap)})
        m_main->addWidget(view);

    // The braced list compiles only while these signals share one signature; a signal with other
    // parameters needs its own connect.
    for (auto changed :
        {&AnalyzeController::scanningChanged, &AnalyzeController::presentationChanged, &AnalyzeController::modeChanged,
            &AnalyzeController::resultChanged, &AnalyzeController::largestResultChanged})
        connect(&analyze, changed, this, &AnalyzePage::chooseMainView);
    connect(&search, &FileSearchController::queryChanged, this, &AnalyzePage::chooseMainView);
    // Writes both labels from the controller's present values whichever of the two signals fired.
    // It is also called once directly, so the labels are filled before the first signal.
    const auto progress = [this] {
        m_loadingCount->setText(
            QLocale().toString(static_cast<qlonglong>(m_analyze.visitedEntries())) + tr(" files checked"));
        const QString path = m_analyze.progressPath().empty() ? QString() : analyzePathText(m_analyze.progressPath());
        // Eliding in the middle keeps the start of the path and the name at its end readable.
        m_loadingPath->setText(m_loadingPath->fontMetrics().elidedText(path, Qt::ElideMiddle, 460));
    };
    connect(&analyze, &AnalyzeController::visitedEntriesChanged, this, progress);
    connect(&analyze, &AnalyzeController::progressPathChanged, this, progress);
    progress();

    connect(&m_inspector, &AnalyzeInspectorModel::entryChanged, this, &AnalyzePage::presentInspector);
    connect(&analyze, &AnalyzeController::showingIssuesChanged, this, &AnalyzePage::presentSkipped);
    connect(&analyze, &AnalyzeController::errorMessageChanged, this, &AnalyzePage::presentError);
    connect(&analyze, &AnalyzeController::pendingPlanChanged, this, &AnalyzePage::presentReview);

    // The shortcut works only while the page or one of its children has the focus, so Space keeps
    // its usual meaning elsewhere in the window.
    auto *space = new QShortcut(QKeySequence(Qt::Key_Space), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(space, &QShortcut::activated, this, [this] { (void)previewSelection(); });
    auto *info
        = new QShortcut(AnalyzeBreadcrumbBar::getInfoKeys(), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    // The key presses the real button, so it runs the same handler and obeys the same enabled
    // state as a click.
    connect(info, &QShortcut::activated, m_breadcrumb->getInfoButton(), [this] {
        if (m_breadcrumb->getInfoButton()->isEnabled())
            m_breadcrumb->getInfoButton()->click();
    });
    chooseMainView();
}

// The list model is a member and is destroyed right after this body, while the child views live on
// until the QWidget base destructor deletes them. Clearing their models here closes that gap.
AnalyzePage::~AnalyzePage()
{
    // The views let go of the list model before it goes.
    m_sidebar->rows()->setModel(nullptr);
    m_biggest->setModel(nullptr);
}

bool AnalyzePage::searchActive() const
{
    return m_search.showsResults();
}

// Derived from the stack's current widget instead of being stored, so the answer can't drift from
// what is on show. The treemap is the remaining case.
AnalyzePage::MainView AnalyzePage::mainView() const
{
    QWidget *current = m_main->currentWidget();
    if (current == m_results)
        return MainView::search;
    if (current == m_loading)
        return MainView::loading;
    if (current == m_empty)
        return MainView::empty;
    return current == m_biggest ? MainView::biggestFiles : MainView::treemap;
}

// The first matching case wins: search results, then progress, then the empty view, then the
// mode's own view. Progress needs a scan with no entries yet, so as soon as entries exist the list
// or treemap takes over, even if the scan is still running.
void AnalyzePage::chooseMainView()
{
    QWidget *next = m_treemap;
    if (searchActive())
        next = m_results;
    else if (m_analyze.scanning() && m_analyze.entries().empty())
        next = m_loading;
    else if (m_analyze.entries().empty())
        next = m_empty;
    else if (m_analyze.mode() == AnalyzeMode::biggestFiles)
        next = m_biggest;
    // The fade starts only on entering the loading view. Several signals lead here during a scan,
    // and without the second test each would set the opacity back to 0.
    if (next == m_loading && m_main->currentWidget() != m_loading) {
        auto *fade = static_cast<QGraphicsOpacityEffect *>(m_loading->graphicsEffect());
        fade->setOpacity(0);
        // With the default delay of 300 ms the view stays invisible for that time and is fully
        // opaque at about 450 ms. The effect is the timer's context object, so nothing runs if it
        // has been destroyed meanwhile.
        QTimer::singleShot(m_services.revealDelay, fade, [fade] {
            // No start value is set, so the animation begins at the opacity the effect has at that
            // moment.
            auto *animation = new QPropertyAnimation(fade, "opacity", fade);
            animation->setDuration(150);
            animation->setEasingCurve(QEasingCurve::InQuad);
            animation->setEndValue(1.0);
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        });
    }
    m_main->setCurrentWidget(next);
}

// The menu is only built here; the caller pops it up, and it deletes itself on close. Its actions
// keep copies of the entry, because the lists it came from can change while the menu is open.
QMenu *AnalyzePage::entryMenu(const AnalyzeEntry &entry, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("qv-analyze-entry-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString path = QString::fromStdString(entry.url.path);
    menu->addAction(tr("Properties"), this, [this, entry] { inspect(entry); });
    menu->addAction(tr("Open"), this, [this, entry] {
        if (entry.isDirectory)
            m_analyze.open(entry);
        else
            m_services.openFile(entry.url.path);
    });
    menu->addAction(tr("Preview"), this, [this, path] { m_services.preview.toggle({path}); });
    menu->addAction(tr("Show in Folder"), this, [this, entry] { m_services.reveal(entry.url); });
    menu->addAction(tr("Copy path"), this, [this, path] { m_services.copyText(path); });
    // The removal part appears only when all three hooks are set. An entry that can't be removed
    // still gets a disabled line, which tells the user why the action is absent.
    const AnalyzeRemovalHooks &removal = m_services.removal;
    if (removal.available()) {
        menu->addSeparator();
        if (removal.canRemove(entry)) {
            QAction *remove
                = menu->addAction(removal.actionTitle(entry), this, [removal, entry] { removal.request(entry); });
            // The busy state is read once, when the menu is built; an open menu doesn't follow
            // later changes.
            remove->setEnabled(!m_analyze.isBusy());
        } else {
            // A whole-disk location is asked about with an empty path, and url() is called only
            // for the other locations.
            const bool onVolume
                = m_analyze.configuration().isOnExternalVolume(m_analyze.navigation().location.isWholeDisk()
                        ? std::string_view()
                        : std::string_view(m_analyze.navigation().location.url().path));
            menu->addAction(onVolume ? tr("Remove items on drives in the file manager") : tr("Can't be moved from here"))
                ->setEnabled(false);
        }
    }
    return menu;
}

// The list total is handed over as the parent's total, except in Biggest Files mode, where 0 is
// passed in its place.
void AnalyzePage::inspect(const AnalyzeEntry &entry)
{
    const std::int64_t parentTotal = m_analyze.mode() == AnalyzeMode::biggestFiles ? 0 : m_analyze.listTotalBytes();
    // A copy, because the inspector asks it on its measuring thread.
    m_inspector.show(entry, parentTotal, [configuration = m_analyze.configuration()](const FileUrl &url) {
        return configuration.excludedBeforeLookup(url);
    });
}

// A focused search field keeps Space for typing, so false is returned before any selection is
// looked at.
bool AnalyzePage::previewSelection()
{
    if (m_breadcrumb->searchField()->hasFocus())
        return false;
    // In a list Space acts on that list's chosen row; elsewhere the hit goes first while the
    // results show.
    const bool inResults = m_results->list()->hasFocus();
    const bool inEntries = m_sidebar->rows()->hasFocus() || m_biggest->hasFocus();
    std::string path;
    // With the results list focused only a hit counts, and without one nothing is previewed. With
    // the sidebar or biggest files list focused the entry is used even while results show. With
    // the focus elsewhere a hit wins during a search, and the entry is the fallback.
    if (const FileSearchHit *hit = m_search.selectedHit(); hit && (inResults || (searchActive() && !inEntries)))
        path = hit->url.path;
    else if (const std::optional<AnalyzeEntry> entry = m_analyze.selectedEntry(); entry && !inResults)
        path = entry->url.path;
    if (path.empty())
        return false;
    m_services.preview.toggle({QString::fromStdString(path)});
    return true;
}

// Brings the sheet in line with the pending plan: a different or vanished plan removes the old
// sheet, an unchanged one leaves it open, and a new one gets a new sheet. The confirm callback
// holds its own copy of the plan, so what is confirmed is what the sheet showed.
void AnalyzePage::presentReview()
{
    const std::optional<AnalyzeTrashPlan> &plan = m_analyze.pendingPlan();
    if (m_review && plan != m_reviewedPlan) {
        m_review->hide();
        // Deletion is deferred because this call may come from the sheet's own confirm or cancel
        // callback, which still has to return.
        m_review->deleteLater();
        // The QPointer would stay set until the deferred deletion happens, and the check below
        // would then return without opening a sheet for the new plan.
        m_review = nullptr;
    }
    // Stored even when there is no plan, so the next change is compared with the latest state.
    m_reviewedPlan = plan;
    if (!plan || m_review)
        return;
    const AnalyzeEntry &entry = plan->entry;
    const bool permanentlyDelete = plan->disposition == AnalyzeTrashDisposition::permanentlyDelete;
    const QString name = QString::fromStdString(entry.name);
    const QString bytes = AnalyzeViewStyle::bytes(entry);
    const QString title = permanentlyDelete
        ? QStringLiteral("Delete \u201c") + name + QStringLiteral("\u201d permanently?")
        : QStringLiteral("Move \u201c") + name + QStringLiteral("\u201d to the Trash?");
    const QString detail = permanentlyDelete ? QStringLiteral("It\u2019s in the Trash (") + bytes
            + QStringLiteral(
                "). Deleting it permanently can\u2019t be undone. Anything that changed since the scan is kept.")
                                             : bytes
            + QStringLiteral(
                " selected. Recover files puts it back. Empty the Trash to free the space. Protected items "
                "and running apps are skipped.");
    // The sheet stays until the plan is gone: a refused confirmation leaves it up, so the
    // plan can be confirmed again or cancelled.
    m_review = new ToolReviewSheet(
        title, detail, {QString::fromStdString(entry.url.path)},
        permanentlyDelete ? tr("Delete permanently") : tr("Move to Trash"),
        [this, reviewed = *plan] { m_analyze.confirmTrash(reviewed); }, [this] { m_analyze.discardPlan(); }, this);
    m_review->setObjectName(QStringLiteral("qv-analyze-review"));
    m_review->open();
}

// Only the change between having an entry and having none opens or removes the sheet. If one entry
// replaces another, neither branch runs and the open sheet stays.
void AnalyzePage::presentInspector()
{
    if (m_inspector.entry() && !m_inspectorSheet) {
        m_inspectorSheet = new AnalyzeInspectorView(m_inspector,
            {.preview = m_services.preview,
                .reveal = m_services.reveal,
                .showInAnalyze =
                    [this](const FileUrl &url) {
                        m_analyze.navigate(AnalyzeLocation::folder(FileUrl::directory(url.path)));
                    }},
            this);
        m_inspectorSheet->open();
    } else if (!m_inspector.entry() && m_inspectorSheet) {
        AnalyzeInspectorView *sheet = m_inspectorSheet;
        // Cleared before hide(), so a call back into this method finds no sheet to remove twice.
        m_inspectorSheet = nullptr;
        sheet->hide();
        sheet->deleteLater();
    }
}

// Closing works from both ends: when the controller's flag drops, the sheet is closed here, and
// when the user closes the sheet, finished() drops the flag. The lines are a snapshot of the
// issues taken at opening.
void AnalyzePage::presentSkipped()
{
    if (!m_analyze.showingIssues()) {
        if (m_skippedSheet)
            m_skippedSheet->close();
        return;
    }
    if (m_skippedSheet)
        return;
    QStringList lines;
    for (const AnalyzeScanIssue &issue : m_analyze.issues())
        lines << QString::fromStdString(issue.path) + QLatin1Char('\n') + analyzeSkippedReason(issue);
    m_skippedSheet = new ToolDetailsSheet(tr("Skipped folders"), lines, this);
    m_skippedSheet->setObjectName(QStringLiteral("qv-analyze-skipped-sheet"));
    // Deletion on close empties the QPointer, so the next request builds a new sheet with the
    // issues of that time.
    m_skippedSheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_skippedSheet, &QDialog::finished, this, [this] { m_analyze.setShowingIssues(false); });
    m_skippedSheet->open();
}

// A cleared message queues nothing, so the reset after the last alert passes through here without
// effect.
void AnalyzePage::presentError()
{
    // An error that arrives while an alert is up waits for its turn.
    if (const std::optional<std::string> &message = m_analyze.errorMessage())
        m_alerts.push_back({QString::fromStdString(m_analyze.errorTitle()),
            QString::fromStdString(FriendlyMessage::text(*message, FriendlyMessage::Context::action))});
    showNextAlert();
}

void AnalyzePage::showNextAlert()
{
    if (m_alert || m_alerts.empty())
        return;
    // Both strings are copied out, since pop_front() destroys the pair they came from.
    const auto [title, message] = m_alerts.front();
    m_alerts.pop_front();
    auto *alert = new QMessageBox(QMessageBox::NoIcon, title, title, QMessageBox::Ok, this);
    // Plain text shows characters such as "<" in a title as they are, instead of reading them as
    // markup.
    alert->setTextFormat(Qt::PlainText);
    setPlainInformativeText(alert, message);
    alert->setObjectName(QStringLiteral("qv-analyze-error"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // The closed box is deleted only later, so m_alert must be reset by hand or showNextAlert()
    // would take it for one still open. The controller's message is cleared after the last alert
    // only: with two queued, the first OK opens the second, and the second OK clears.
    connect(alert, &QDialog::finished, this, [this] {
        m_alert = nullptr;
        if (m_alerts.empty())
            m_analyze.setErrorMessage(std::nullopt);
        else
            showNextAlert();
    });
    m_alert = alert;
    alert->open();
}

// Loading waits until the page is first shown, and the request is repeated on each later show;
// loadIfNeeded() decides whether there is work.
void AnalyzePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_analyze.loadIfNeeded();
}

// Only a queued or running refinement is cancelled on hiding. An ordinary scan is left to run on
// in the background.
void AnalyzePage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_analyze.refinementQueued() || m_analyze.refining())
        m_analyze.cancel();
}

} // namespace quarnvel
