/*
 * Lays out one row of widgets and keeps it in step with two controllers. Clicks and typing go out
 * as calls on those controllers; their change signals come back to three refresh methods, for the
 * path, for the status with the search field and buttons, and for the exact-sizes menu. Each
 * method reads its values afresh instead of trusting what a signal implies, so signals may arrive
 * in any order or more than once. Both controllers are held by reference and must live as long as
 * the bar is in use.
 */
#include "analyze/ui/AnalyzeBreadcrumbBar.h"

#include "analyze/controller/AnalyzeController.h"
#include "analyze/controller/FileSearchController.h"
#include "analyze/ui/AnalyzeViewStyle.h"
#include "foundation/Plural.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVIcon.h"
#include "ui/QVIconButton.h"
#include "ui/QVStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace quarnvel {

namespace {

// A crumb that gives way: it shrinks to a few letters, its title cut at the tail.
class Crumb : public QAbstractButton {
public:
    explicit Crumb(const QString &title)
    {
        setObjectName(QStringLiteral("qv-analyze-crumb"));
        setText(title);
        // Carries the whole title, since the painted one may be cut.
        setToolTip(plainToolTip(title));
        setFont(QVStyle::systemFont(12));
        setCursor(Qt::PointingHandCursor);
    }
    // Two pixels more than the text needs, so a crumb given its hinted width isn't elided.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 2, 28}; }
    // A short title asks for no more than its own width: a 20 pixel text gives 22, while a 200
    // pixel text gives 36.
    QSize minimumSizeHint() const override { return {std::min(sizeHint().width(), 36), 28}; }

protected:
    // QAbstractButton leaves painting to its subclass. The title is cut to the width of the
    // moment, so a crumb shows more letters again when the bar grows.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor colour = QVStyle::text();
        if (!isEnabled() || isDown())
            colour.setAlphaF(0.5f);
        painter.setPen(colour);
        painter.drawText(
            rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

// Sets both roles because labels draw their text with WindowText and buttons with ButtonText; one
// helper then serves either kind.
void tint(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// Returned without a parent: the path layout adopts it, and the next rebuildPath removes it along
// with the crumbs.
QWidget *chevron()
{
    auto *icon = new QVIcon(QStringLiteral("chevron-right"), 12);
    tint(icon, AnalyzeViewStyle::secondary());
    return icon;
}

} // namespace

// The member widgets start without a parent; the layouts below hand them to the bar or to a
// container inside it, so none needs deleting by hand.
AnalyzeBreadcrumbBar::AnalyzeBreadcrumbBar(
    AnalyzeController &analyze, FileSearchController &search, std::function<void()> getInfo, QWidget *parent)
    : QWidget(parent)
    , m_analyze(analyze)
    , m_search(search)
    , m_path(new QHBoxLayout)
    , m_progress(new QProgressBar)
    , m_status(new QLabel)
    , m_exactSizes(new QToolButton)
    , m_find(new QLineEdit)
    , m_clear(new QToolButton)
    , m_info(new QVIconButton(QStringLiteral("info-circle"), 18))
    , m_refresh(new QVIconButton(QStringLiteral("refresh"), 18))
{
    setObjectName(QStringLiteral("qv-analyze-breadcrumb"));
    setFixedHeight(38);
    auto *bar = new QHBoxLayout(this);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    m_path->setSpacing(8);
    auto *path = new QWidget;
    path->setLayout(m_path);
    m_path->setContentsMargins(0, 0, 0, 0);
    // Ignored drops the path's own width hint, so a long path can't force the bar wider. The
    // stretch of 1 below gives it whatever the other widgets leave.
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(path, 1);

    m_progress->setObjectName(QStringLiteral("qv-analyze-progress"));
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(70, 4);
    m_progress->setAccessibleName(tr("Sizing folders"));
    bar->addWidget(m_progress);
    m_status->setObjectName(QStringLiteral("qv-analyze-status"));
    m_status->setFont(QVStyle::systemFont(12, QFont::Medium));
    // Texts narrower than this don't shift the widgets beside the label.
    m_status->setMinimumWidth(96);
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tint(m_status, AnalyzeViewStyle::secondary());
    bar->addWidget(m_status);

    // Without Full Disk Access on Linux, only the folder choice and its undo remain.
    m_exactSizes->setObjectName(QStringLiteral("qv-analyze-exact-sizes"));
    m_exactSizes->setText(tr("Get exact sizes\u2026"));
    m_exactSizes->setFont(QVStyle::systemFont(11));
    m_exactSizes->setToolTip(tr("Choose folders to measure exactly."));
    // The button has no action of its own, so a click opens the menu at once; the style sheet
    // removes the arrow.
    m_exactSizes->setPopupMode(QToolButton::InstantPopup);
    m_exactSizes->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                               "QToolButton::menu-indicator { image: none; width: 0; }"));
    tint(m_exactSizes, AnalyzeViewStyle::secondary());
    // Parented to the button because setMenu doesn't take ownership.
    auto *exact = new QMenu(m_exactSizes);
    exact->addAction(tr("Choose folders to measure\u2026"), this, [this] { m_analyze.chooseReadFolders(); });
    m_forgetFolders = exact->addAction(tr("Forget chosen folders"), this, [this] { m_analyze.clearReadFolders(); });
    m_exactSizes->setMenu(exact);
    bar->addWidget(m_exactSizes);

    auto *field = new QWidget;
    field->setObjectName(QStringLiteral("qv-analyze-find-field"));
    field->setAttribute(Qt::WA_StyledBackground);
    // The container draws the pill and the widgets in it stay transparent. A radius of 14 is half
    // the height of 28, which makes the ends round; change the two together.
    field->setStyleSheet(QStringLiteral("#qv-analyze-find-field { background: rgb(16,17,17);"
                                        " border: 1px solid rgba(255,255,255,20); border-radius: 14px; }"
                                        "QLineEdit { background: transparent; border: none; color: white; }"
                                        "QToolButton { border: none; background: transparent; }"));
    field->setFixedHeight(28);
    field->setToolTip(tr("Find files and folders by name, including hidden folders"));
    auto *fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(10, 0, 10, 0);
    fieldRow->setSpacing(6);
    auto *glass = new QVIcon(QStringLiteral("search"), 13);
    tint(glass, AnalyzeViewStyle::secondary());
    fieldRow->addWidget(glass);
    m_find->setObjectName(QStringLiteral("qv-analyze-find"));
    m_find->setPlaceholderText(tr("Find files"));
    m_find->setAccessibleName(tr("Find files"));
    m_find->setFont(QVStyle::systemFont(12));
    m_find->setFixedWidth(130);
    // Lets eventFilter see Escape before the line edit does.
    m_find->installEventFilter(this);
    fieldRow->addWidget(m_find);
    m_clear->setObjectName(QStringLiteral("qv-analyze-find-clear"));
    m_clear->setAccessibleName(tr("Clear search"));
    m_clear->setText(QStringLiteral("\u2715"));
    m_clear->setFont(QVStyle::systemFont(11));
    tint(m_clear, AnalyzeViewStyle::secondary());
    m_clear->setFixedSize(14, 14);
    fieldRow->addWidget(m_clear);
    bar->addWidget(field);
    // textEdited fires for the user's edits but not for setText, so the text that refreshStatus
    // writes into the field doesn't come back as a new query.
    connect(m_find, &QLineEdit::textEdited, this, [this](const QString &text) { m_search.setQuery(text); });
    // Changes only the query; the field itself is emptied by refreshStatus when queryChanged
    // arrives.
    connect(m_clear, &QToolButton::clicked, this, [this] { m_search.setQuery(QString()); });

    for (QVIconButton *button : {m_info, m_refresh}) {
        button->setFixedSize(28, 28);
        tint(button, QVStyle::text());
        bar->addWidget(button);
    }
    m_info->setObjectName(QStringLiteral("qv-analyze-get-info"));
    m_info->setAccessibleName(tr("Properties"));
    m_info->setToolTip(
        tr("Show the properties of the selected item (%1)").arg(getInfoKeys().toString(QKeySequence::NativeText)));
    // The connection keeps the callback from here on. It must not be empty, since calling an empty
    // std::function throws.
    connect(m_info, &QAbstractButton::clicked, this, std::move(getInfo));
    m_refresh->setObjectName(QStringLiteral("qv-analyze-refresh"));
    m_refresh->setAccessibleName(tr("Scan again"));
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_analyze.refresh(); });

    // The moving and preparing signals belong here because crumbs get their enabled state only
    // when they are created.
    for (auto changed : {&AnalyzeController::navigationChanged, &AnalyzeController::groupsChanged,
             &AnalyzeController::movingChanged, &AnalyzeController::preparingChanged})
        connect(&analyze, changed, this, &AnalyzeBreadcrumbBar::rebuildPath);
    // Covers the text, the progress and the button states together. Some of these signals also
    // trigger the other refreshes, which is harmless as each one only copies current state into
    // widgets.
    for (auto changed : {&AnalyzeController::scanningChanged, &AnalyzeController::refiningChanged,
             &AnalyzeController::scanFractionChanged, &AnalyzeController::presentationChanged,
             &AnalyzeController::sizingIDsChanged, &AnalyzeController::modeChanged,
             &AnalyzeController::selectedIDChanged, &AnalyzeController::movingChanged,
             &AnalyzeController::preparingChanged, &AnalyzeController::resultChanged})
        connect(&analyze, changed, this, &AnalyzeBreadcrumbBar::refreshStatus);
    connect(&search, &FileSearchController::queryChanged, this, &AnalyzeBreadcrumbBar::refreshStatus);
    for (auto changed : {&AnalyzeController::hasReadAccessGrantsChanged, &AnalyzeController::resultChanged,
             &AnalyzeController::largestResultChanged, &AnalyzeController::modeChanged,
             &AnalyzeController::scanningChanged, &AnalyzeController::refiningChanged,
             &AnalyzeController::movingChanged, &AnalyzeController::preparingChanged})
        connect(&analyze, changed, this, &AnalyzeBreadcrumbBar::refreshExactSizes);
    // Signals report later changes only, so the first state is filled in by hand. This has to
    // follow the menu's creation, as refreshExactSizes uses m_forgetFolders.
    rebuildPath();
    refreshStatus();
    refreshExactSizes();
}

// Kept in one place so that the tooltip and a caller binding the keys can agree.
QKeySequence AnalyzeBreadcrumbBar::getInfoKeys()
{
    return QKeySequence(Qt::CTRL | Qt::Key_I);
}

// The button disappears when choosing folders can't help and is greyed while the controller is
// busy. Without grants only the forget action is greyed, so folders can still be chosen.
void AnalyzeBreadcrumbBar::refreshExactSizes()
{
    m_exactSizes->setVisible(m_analyze.readFoldersCanHelp());
    m_exactSizes->setEnabled(!m_analyze.isBusy());
    m_forgetFolders->setEnabled(m_analyze.hasReadAccessGrants());
}

// Escape in the search field clears the query and gives up the focus. Returning true stops the key
// there, so it doesn't travel on to the field or its parents; other events take the normal route.
bool AnalyzeBreadcrumbBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_find && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_search.setQuery(QString());
        m_find->clearFocus();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QString AnalyzeBreadcrumbBar::statusText() const
{
    return m_status->text();
}

// Discards the whole row and builds it anew, folders first, then the opened groups. Two folders
// and one group give crumb, chevron, crumb, chevron, label and the closing stretch.
void AnalyzeBreadcrumbBar::rebuildPath()
{
    while (QLayoutItem *item = m_path->takeAt(0)) {
        // A crumb's click can lead back here through navigationChanged, while that crumb is still
        // handling the click. Deleting it later lets the handler finish first.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        // takeAt passes ownership of the item, which is separate from its widget; the stretch has
        // an item but no widget.
        delete item;
    }
    // Read once for the row: while items are being moved or prepared, the crumbs stay visible but
    // can't navigate.
    const bool removing = m_analyze.moving() || m_analyze.preparing();
    const std::vector<AnalyzeBreadcrumb> crumbs = m_analyze.navigation().breadcrumbs();
    const auto &groups = m_analyze.groups();
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        if (i > 0)
            m_path->addWidget(chevron());
        auto *crumb = new Crumb(QString::fromStdString(crumbs[i].title));
        crumb->setEnabled(!removing);
        // Earlier crumbs give way first; the last keeps its width.
        const bool last = i + 1 == crumbs.size() && groups.empty();
        // Fixed holds a crumb at its sizeHint, while Preferred lets it shrink towards
        // minimumSizeHint. With a group open no folder crumb counts as last, so all of them may
        // shrink.
        crumb->setSizePolicy(last ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Copied for the click handler, since crumbs is gone when this method returns.
        const AnalyzeLocation location = crumbs[i].location;
        connect(crumb, &QAbstractButton::clicked, this, [this, location] { m_analyze.showFolder(location); });
        m_path->addWidget(crumb);
    }
    for (const AnalyzePresentationGroup &group : groups) {
        m_path->addWidget(chevron());
        const QString title = QString::fromStdString(group.title);
        // The innermost group is already on view, so it becomes a plain label with nothing to
        // click. Groups are told apart by id, as titles may repeat.
        if (group.id == groups.back().id) {
            auto *text = new QLabel(title);
            text->setObjectName(QStringLiteral("qv-analyze-group-title"));
            text->setFont(QVStyle::systemFont(12));
            m_path->addWidget(text);
            continue;
        }
        auto *crumb = new Crumb(title);
        crumb->setEnabled(!removing);
        // The handler keeps its own id, because the group it came from may no longer exist when
        // the crumb is clicked.
        const Uuid id = group.id;
        connect(crumb, &QAbstractButton::clicked, this, [this, id] { m_analyze.showGroup(id); });
        m_path->addWidget(crumb);
    }
    // Takes up the spare width, keeping the crumbs together on the left.
    m_path->addStretch();
}

void AnalyzeBreadcrumbBar::refreshStatus()
{
    // Refining keeps the progress bar visible after scanning ends, although the text below then
    // already reads as finished.
    const bool running = m_analyze.scanning() || m_analyze.refining();
    m_progress->setVisible(running);
    const std::optional<double> fraction = m_analyze.scanFraction();
    // Scales to the bar's range of 0 to 1000 and drops the rest: 0.4567 becomes 456. An unknown
    // fraction counts as 0.
    m_progress->setValue(static_cast<int>(fraction.value_or(0) * 1000));
    m_progress->setStyleSheet(
        QStringLiteral("QProgressBar { background: rgba(255,255,255,30); border: none; border-radius: 2px; }"
                       "QProgressBar::chunk { background: rgba(255,255,255,%1); border-radius: 2px; }")
            .arg(fraction ? 255 : 102));

    QString text;
    const QString total = m_analyze.totalLabel();
    if (m_analyze.scanning()) {
        // The total is left out until there is at least one entry to show for it.
        if (m_analyze.entries().empty()) {
            text = tr("Analyzing\u2026");
        } else {
            text = total + tr(" scanned");
            // The items of the folder not measured yet, files among them.
            if (!m_analyze.sizingIDs().empty())
                text += QStringLiteral(" \u00b7 sizing ")
                    + QString::fromStdString(plural(static_cast<std::int64_t>(m_analyze.sizingIDs().size()), "item"));
        }
    } else {
        text = total + (m_analyze.mode() == AnalyzeMode::biggestFiles ? tr(" shown") : tr(" scanned"));
    }
    m_status->setText(text);
    const QString help = m_analyze.scanHelp();
    // The plus sign at the end of the total is the only hint used here that sizes are incomplete,
    // so a change to the form of totalLabel must be matched in this test.
    m_status->setToolTip(
        total.endsWith(QLatin1Char('+')) ? tr("Some folders couldn\u2019t be fully measured.\n") + help : help);
    m_refresh->setToolTip(help);
    m_refresh->setEnabled(!m_analyze.moving() && !m_analyze.preparing());
    // A selection alone isn't enough: while search results are on view the button stays off.
    m_info->setEnabled(m_analyze.selectedEntry().has_value() && !m_search.showsResults());
    m_clear->setVisible(!m_search.query().isEmpty());
    // Written only when different, because setText moves the cursor to the end and would disturb
    // someone typing in the middle of the query.
    if (m_find->text() != m_search.query())
        m_find->setText(m_search.query());
}

} // namespace quarnvel
