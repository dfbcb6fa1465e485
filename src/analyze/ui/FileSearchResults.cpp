#include "analyze/ui/FileSearchResults.h"

#include "analyze/controller/AnalyzeByteText.h"
#include "analyze/ui/AnalyzeViewStyle.h"
#include "finders/controller/FileSearchController.h"
#include "finders/controller/FileSearchListModel.h"
#include "foundation/Plural.h"
#include "ui/QVCardList.h"
#include "ui/QVImages.h"
#include "ui/QVRowMenuKeys.h"
#include "ui/QVStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QStyledItemDelegate>

namespace quarnvel {

namespace {

class HitDelegate : public QStyledItemDelegate {
public:
    HitDelegate(FileSearchController &search, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_search(search)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {option.rect.width(), 9 + 16 + 3 + 14 + 9 + 3};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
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
        double right = inner.right();
        QVImages::shared()
            .icon(QStringLiteral("eye"), QStringLiteral("tabler-"))
            .paint(*painter, QRectF(right - 18.5, inner.center().y() - 7.5, 15, 15), AnalyzeViewStyle::secondary());
        right -= 32;
        const QString size = hit.isDirectory ? QStringLiteral("Folder")
            : hit.size                       ? analyzeByteText(*hit.size)
                                             : QString();
        const QFont small = QVStyle::systemFont(11);
        painter->setFont(small);
        painter->setPen(AnalyzeViewStyle::secondary());
        const double sizeWidth = QFontMetricsF(small).horizontalAdvance(size);
        painter->drawText(QRectF(right - sizeWidth, inner.top(), sizeWidth, inner.height()), Qt::AlignVCenter, size);
        right -= sizeWidth + 10;
        const double left = inner.left() + 32;
        const double width = std::max(0.0, right - left);
        const QFont name = QVStyle::systemFont(12, QFont::Medium);
        painter->setFont(name);
        painter->setPen(QVStyle::text());
        painter->drawText(QRectF(left, inner.top(), width, 16), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(name).elidedText(QString::fromStdString(hit.url.lastComponent()), Qt::ElideMiddle, width));
        const std::string &path = hit.url.path;
        const std::string parent = path.substr(0, std::max<std::size_t>(1, path.rfind('/')));
        painter->setFont(small);
        painter->setPen(AnalyzeViewStyle::secondary());
        painter->drawText(QRectF(left, inner.top() + 19, width, 14), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(small).elidedText(analyzePathText(parent), Qt::ElideMiddle, width));
        painter->restore();
    }

private:
    FileSearchController &m_search;
};

} // namespace

FileSearchResults::FileSearchResults(FileSearchController &search, HitMenu menu, HitAction preview, QWidget *parent)
    : QWidget(parent)
    , m_search(search)
    , m_menu(std::move(menu))
    , m_preview(std::move(preview))
    , m_model(std::make_unique<FileSearchListModel>(search))
    , m_busy(new QProgressBar)
    , m_status(new QLabel)
    , m_stop(new QPushButton(tr("Stop")))
    , m_list(new QListView)
{
    setObjectName(QStringLiteral("qv-analyze-find-results"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *line = new QHBoxLayout;
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(36, 6);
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

    m_list->setObjectName(QStringLiteral("qv-analyze-find-list"));
    m_list->setModel(m_model.get());
    m_list->setItemDelegate(new HitDelegate(search, m_list));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    QVRowMenuKeys::install(*m_list);
    column->addWidget(m_list, 1);
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_list->indexAt(at);
        if (index.isValid() && m_menu)
            m_menu(m_search.hits().at(static_cast<std::size_t>(index.row())), m_list->viewport()->mapToGlobal(at));
    });
    connect(&search, &FileSearchController::hitsChanged, this, &FileSearchResults::refresh);
    connect(&search, &FileSearchController::searchingChanged, this, &FileSearchResults::refresh);
    connect(&search, &FileSearchController::progressChanged, this, &FileSearchResults::refresh);
    connect(&search, &FileSearchController::selectedIDChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    refresh();
}

bool FileSearchResults::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_list->viewport() || event->type() != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    const auto *click = static_cast<QMouseEvent *>(event);
    const QModelIndex index = m_list->indexAt(click->position().toPoint());
    if (click->button() != Qt::LeftButton || !index.isValid())
        return false;
    const FileSearchHit &hit = m_search.hits().at(static_cast<std::size_t>(index.row()));
    // The eye's 22-point square at the card's right, inside its 12-point margin.
    if (click->position().x() >= m_list->visualRect(index).right() - 12 - 22 && m_preview)
        m_preview(hit);
    else
        m_search.setSelectedID(hit.id());
    return true;
}

FileSearchResults::~FileSearchResults()
{
    // The list lets go of the model before the model goes.
    m_list->setModel(nullptr);
}

QString FileSearchResults::statusText() const
{
    return m_status->text();
}

void FileSearchResults::refresh()
{
    m_busy->setVisible(m_search.searching());
    m_stop->setVisible(m_search.searching());
    const QString query = m_search.searchedFor();
    const std::size_t count = m_search.hits().size();
    // Grouped as the user's locale writes numbers: the count runs into the tens of thousands.
    const auto searched = m_search.foldersSearched();
    const QString folders
        = QLocale().toString(static_cast<qlonglong>(searched)) + (searched == 1 ? tr(" folder") : tr(" folders"));
    QString text;
    if (m_search.searching()) {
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
        QStringList roots;
        for (const FileUrl &root : m_search.unsearched())
            roots << analyzePathText(root.path);
        if (!roots.isEmpty())
            text += tr(" \u00b7 not searched to the end: ") + roots.join(QStringLiteral(", "));
    } else if (count > 0) {
        text = QString::fromStdString(plural(static_cast<std::int64_t>(count), "result"))
            + QStringLiteral(" for \u201c") + query + QStringLiteral("\u201d");
        if (count >= FileSearchController::hitLimit)
            text += tr(" \u00b7 showing the first 500");
    } else {
        text = tr("Nothing named \u201c") + query + QStringLiteral("\u201d found");
    }
    // Which source answered: the file-name index, or only the walk of the folders.
    if (!m_search.searching() && !m_search.stopped() && m_search.source())
        text += *m_search.source() == FileSearchSource::index ? tr(" \u00b7 from the file index")
                                                              : tr(" \u00b7 by walking the folders");
    m_status->setText(text);
}

} // namespace quarnvel
