/*
 * Shows the hits of a file search as a list of cards under a line with progress, a stop button and
 * the outcome. The search controller holds all the state: the delegate and the callbacks look hits
 * up there by row, and the row list gets its model over the same controller. Its signals for hits,
 * searching and progress all lead to refresh(), which works out the whole status line afresh,
 * while a changed selection goes straight to the list.
 */
#include "analyze/ui/FileSearchResults.h"

#include "analyze/controller/AnalyzeByteText.h"
#include "analyze/controller/FileSearchController.h"
#include "analyze/controller/FileSearchListModel.h"
#include "analyze/ui/AnalyzeRowList.h"
#include "analyze/ui/AnalyzeViewStyle.h"
#include "foundation/Plural.h"
#include "ui/QVBusyBar.h"
#include "ui/QVCardList.h"
#include "ui/QVImages.h"
#include "ui/QVStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QStyledItemDelegate>

namespace quarnvel {

namespace {

// Paints a row from the controller's hits and uses the index only for its row number, so the
// model's rows must keep the order of the hits.
class HitDelegate : public QStyledItemDelegate {
public:
    explicit HitDelegate(FileSearchController &search)
        : m_search(search)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Padding, name line, gap, path line, padding and the space between cards: 54 in all.
        // paint() takes the last 3 off again, which leaves a card of 51.
        return {option.rect.width(), 9 + 16 + 3 + 14 + 9 + 3};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // A row can be painted after the hits have shrunk; it is then left blank rather than read
        // past the end.
        if (index.row() < 0 || static_cast<std::size_t>(index.row()) >= m_search.hits().size())
            return;
        const FileSearchHit &hit = m_search.hits()[static_cast<std::size_t>(index.row())];
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(option.rect).adjusted(0, 0, 0, -3);
        QPainterPath shape;
        shape.addRoundedRect(box, 12, 12);
        QColor fill = QVStyle::navFill();
        fill.setAlphaF(0.92f);
        painter->fillPath(shape, m_search.selectedID() == hit.id() ? QVStyle::navSelected() : fill);
        paintRowFocus(*painter, option, box, 12); // the row the menu keys act on
        const QRectF inner = box.adjusted(12, 9, -12, -9);
        QVImages::shared()
            .icon(hit.isDirectory ? QStringLiteral("folder") : QStringLiteral("file"), QStringLiteral("tabler-"))
            .paint(*painter, QRectF(inner.left(), inner.center().y() - 11, 22, 22), AnalyzeViewStyle::secondary());
        // The row is laid out inward from the right: the eye icon, then the size, and what is left
        // goes to the name. Each step moves this edge, so the order matters.
        double right = inner.right();
        QVImages::shared()
            .icon(QStringLiteral("eye"), QStringLiteral("tabler-"))
            .paint(*painter, QRectF(right - 18.5, inner.center().y() - 7.5, 15, 15), AnalyzeViewStyle::secondary());
        right -= 32;
        // A file whose size is not known gets an empty text of width 0, which leaves its space to
        // the name.
        const QString size = hit.isDirectory ? QStringLiteral("Folder")
            : hit.size                       ? analyzeByteText(*hit.size)
                                             : QString();
        const QFont small = QVStyle::systemFont(11);
        painter->setFont(small);
        painter->setPen(AnalyzeViewStyle::secondary());
        const double sizeWidth = QFontMetricsF(small).horizontalAdvance(size);
        painter->drawText(QRectF(right - sizeWidth, inner.top(), sizeWidth, inner.height()), Qt::AlignVCenter, size);
        right -= sizeWidth + 10;
        // The 32 is the icon's width of 22 and a gap of 10.
        const double left = inner.left() + 32;
        // In a very narrow row the right edge can pass the left one; the width then stays at 0
        // instead of going negative.
        const double width = std::max(0.0, right - left);
        const QFont name = QVStyle::systemFont(12, QFont::Medium);
        painter->setFont(name);
        painter->setPen(QVStyle::text());
        painter->drawText(QRectF(left, inner.top(), width, 16), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(name).elidedText(QString::fromStdString(hit.url.lastComponent()), Qt::ElideMiddle, width));
        const std::string &path = hit.url.path;
        // Cuts the path at its last slash but keeps at least one character: "/a/b" gives "/a", and
        // "/a", whose slash is at 0, gives "/" rather than nothing. A path without a slash is kept
        // whole.
        const std::string parent = path.substr(0, std::max<std::size_t>(1, path.rfind('/')));
        painter->setFont(small);
        painter->setPen(AnalyzeViewStyle::secondary());
        // The offset of 19 is the name line of 16 and the gap of 3, matching sizeHint; with the 14
        // of this line it fills the inner height of 33.
        painter->drawText(QRectF(left, inner.top() + 19, width, 14), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(small).elidedText(analyzePathText(parent), Qt::ElideMiddle, width));
        painter->restore();
    }

private:
    FileSearchController &m_search;
};

} // namespace

// The list is built from *m_model, and members are initialised in the order the class declares
// them, so m_model must stay declared before m_list. The row callbacks use at(), which throws for
// a row outside the hits. Both the menu and the preview callback may be empty.
FileSearchResults::FileSearchResults(FileSearchController &search, HitMenu menu, HitAction preview, QWidget *parent)
    : QWidget(parent)
    , m_search(search)
    , m_menu(std::move(menu))
    , m_preview(std::move(preview))
    , m_model(std::make_unique<FileSearchListModel>(search))
    , m_busy(busyBar({36, 6}))
    , m_status(new QLabel)
    , m_stop(new QPushButton(tr("Stop")))
    , m_list(new AnalyzeRowList(QStringLiteral("qv-analyze-find-list"), *m_model, new HitDelegate(search),
          {.choose
              = [this](int row) { m_search.setSelectedID(m_search.hits().at(static_cast<std::size_t>(row)).id()); },
              .chosenRow =
                  [this] {
                      const FileSearchHit *chosen = m_search.selectedHit();
                      // The row is the distance from the first hit, so the third hit gives 2. This
                      // holds only while selectedHit() points into the same vector that hits()
                      // returns; -1 stands for no choice.
                      return chosen ? static_cast<int>(chosen - m_search.hits().data()) : -1;
                  },
              .click = {},
              .preview =
                  [this](int row) {
                      if (m_preview)
                          m_preview(m_search.hits().at(static_cast<std::size_t>(row)));
                  },
              .open = {}}))
{
    setObjectName(QStringLiteral("qv-analyze-find-results"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *line = new QHBoxLayout;
    line->addWidget(m_busy);
    m_status->setObjectName(QStringLiteral("qv-analyze-find-status"));
    m_status->setFont(QVStyle::systemFont(12, QFont::Medium));
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, AnalyzeViewStyle::secondary());
    m_status->setPalette(palette);
    // A stopped search's line names folders; it wraps rather than widen the page.
    m_status->setWordWrap(true);
    line->addWidget(m_status, 1);
    m_stop->setObjectName(QStringLiteral("qv-analyze-find-stop"));
    m_stop->setToolTip(tr("Stop searching and keep what was found"));
    connect(m_stop, &QPushButton::clicked, &search, &FileSearchController::stop);
    line->addWidget(m_stop);
    column->addLayout(line);

    column->addWidget(m_list, 1);
    // The position arrives in the viewport's coordinates, which is what indexAt expects, and it
    // must be mapped to the screen from the viewport too. A request on empty space finds no valid
    // index and opens nothing.
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_list->indexAt(at);
        if (index.isValid() && m_menu)
            m_menu(m_search.hits().at(static_cast<std::size_t>(index.row())), m_list->viewport()->mapToGlobal(at));
    });
    connect(&search, &FileSearchController::hitsChanged, this, &FileSearchResults::refresh);
    connect(&search, &FileSearchController::searchingChanged, this, &FileSearchResults::refresh);
    connect(&search, &FileSearchController::progressChanged, this, &FileSearchResults::refresh);
    connect(&search, &FileSearchController::selectedIDChanged, m_list, &AnalyzeRowList::followChoice);
    // Sets the line and the visibility of the busy bar and button at once, as the search may have
    // begun before this widget existed.
    refresh();
}

// The model is a member and is destroyed right after this body, whereas the list is a child widget
// that the base class deletes later. Without the step below the list would outlive the model it
// shows.
FileSearchResults::~FileSearchResults()
{
    // The list lets go of the model before the model goes.
    m_list->setModel(nullptr);
}

QString FileSearchResults::statusText() const
{
    return m_status->text();
}

// The cases are tested in order: running, stopped, ended with hits, ended with none. Running must
// come first and stopped before the count, so that a partial result is not worded as a final one.
void FileSearchResults::refresh()
{
    m_busy->setVisible(m_search.searching());
    m_stop->setVisible(m_search.searching());
    const QString query = m_search.searchedFor();
    const std::size_t count = m_search.hits().size();
    // Grouped as the user's locale writes numbers: the count runs into the tens of thousands.
    const auto searched = m_search.foldersSearched();
    // The space belongs to the word, so the text can be joined directly: one folder reads "1
    // folder". Both the running and the stopped line use it.
    const QString folders
        = QLocale().toString(static_cast<qlonglong>(searched)) + (searched == 1 ? tr(" folder") : tr(" folders"));
    QString text;
    if (m_search.searching()) {
        // Grows with what is known. At the start it is the bare word; with no hits and one folder
        // it reads "Searching… 1 folder searched". The dot separates only when a count of results
        // stands before it.
        text = tr("Searching\u2026");
        if (count > 0)
            text += QStringLiteral(" ") + QString::fromStdString(plural(static_cast<std::int64_t>(count), "result"))
                + tr(" so far");
        if (m_search.foldersSearched() > 0)
            text += (count > 0 ? QStringLiteral(" \u00b7 ") : QStringLiteral(" ")) + folders + tr(" searched");
    } else if (m_search.stopped()) {
        // A search that did not end never says that nothing is there.
        text = tr("Search stopped after ") + folders + QStringLiteral(": ")
            + (count > 0 ? QString::fromStdString(plural(static_cast<std::int64_t>(count), "result"))
                        + QStringLiteral(" for \u201c") + query + QStringLiteral("\u201d so far")
                         : tr("nothing named \u201c") + query + tr("\u201d so far"));
        // The folders the stopped search did not finish are named, so the reader knows where a
        // missing file may still be. With none to name, the addition is left out.
        QStringList roots;
        for (const FileUrl &root : m_search.unsearched())
            roots << analyzePathText(root.path);
        if (!roots.isEmpty())
            text += tr(" \u00b7 not searched to the end: ") + roots.join(QStringLiteral(", "));
    } else if (count > 0) {
        text = QString::fromStdString(plural(static_cast<std::int64_t>(count), "result"))
            + QStringLiteral(" for \u201c") + query + QStringLiteral("\u201d");
        // A search that finds exactly the limit gets this note too. The 500 is written into the
        // text and not taken from hitLimit, so the two must be changed together.
        if (count >= FileSearchController::hitLimit)
            text += tr(" \u00b7 showing the first 500");
    } else {
        text = tr("Nothing named \u201c") + query + QStringLiteral("\u201d found");
    }
    // Which source answered: the file-name index, or only the walk of the folders.
    if (!m_search.searching() && !m_search.stopped() && m_search.source())
        text += *m_search.source() == FileSearchSource::index ? tr(" \u00b7 from the file index")
                                                              : tr(" \u00b7 by walking the folders");
    // Set once at the end, so the label never shows a half-built line.
    m_status->setText(text);
}

} // namespace quarnvel
