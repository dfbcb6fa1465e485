/*
 * Shows the facts of one entry in a window-modal dialog and rebuilds its whole content whenever
 * the model reports a change. A rebuild starts from the scan's figures, replaces or extends them
 * with the inspection once there is one, collects them in m_facts and lays those out in a card.
 * Folders also get a list of their largest children. The model owns the state and must outlive the
 * dialog's use of it; handlers that act later keep copies of the entry or child they belong to.
 * Dismissing the dialog closes the model too.
 */
#include "analyze/ui/AnalyzeInspectorView.h"

#include "analyze/controller/AnalyzeByteText.h"
#include "analyze/controller/AnalyzeInspectorModel.h"
#include "analyze/presentation/AnalyzeListPresentation.h"
#include "foundation/Plural.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVBusyBar.h"
#include "ui/QVCard.h"
#include "ui/QVFonts.h"
#include "ui/QVStyle.h"
#include "ui/QuickLookPreview.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

namespace quarnvel {

namespace {

// Labels made without a parent are adopted by the layout they are added to. Only WindowText is
// changed, the role a label draws its text with.
QLabel *text(const QString &value, const QFont &font, const QColor &colour, QWidget *parent = nullptr)
{
    auto *label = new QLabel(value, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Shows local time in the user's locale. Qt counts milliseconds from the start of 1970, so the
// clock behind Date must have the same epoch.
QString dateText(Date date)
{
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(milliseconds.count());
    return QLocale().toString(when.date(), QLocale::LongFormat) + QStringLiteral(" at ")
        + QLocale().toString(when.time(), QLocale::ShortFormat);
}

// Goes into nested layouts first, because deleting a layout doesn't delete the widgets it manages.
// Widgets are deleted later rather than at once, as the rebuild may have been started by one of
// them.
void clear(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        if (QLayout *child = item->layout())
            clear(child);
        delete item;
    }
}

} // namespace

// m_content is installed as the dialog's own layout and survives every rebuild, so its margins and
// spacing are set just once here.
AnalyzeInspectorView::AnalyzeInspectorView(AnalyzeInspectorModel &inspector, Actions actions, QWidget *parent)
    : QDialog(parent)
    , m_inspector(inspector)
    , m_actions(std::move(actions))
    , m_content(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("qv-analyze-inspector"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);
    m_content->setContentsMargins(24, 24, 24, 24);
    m_content->setSpacing(14);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    for (auto changed : {&AnalyzeInspectorModel::entryChanged, &AnalyzeInspectorModel::inspectionChanged,
             &AnalyzeInspectorModel::measuringChanged, &AnalyzeInspectorModel::parentTotalChanged})
        connect(&inspector, changed, this, &AnalyzeInspectorView::rebuild);
    // The model may already hold an entry, for which no further signal need come.
    rebuild();
}

// The pairs of the last rebuild, in the order the card shows them; empty when there was no entry.
QList<std::pair<QString, QString>> AnalyzeInspectorView::facts() const
{
    return m_facts;
}

// Done comes here, and so do Escape and the window's close button by way of QDialog, so the model
// is closed whichever is used.
void AnalyzeInspectorView::reject()
{
    m_inspector.close();
    QDialog::reject();
}

void AnalyzeInspectorView::rebuild()
{
    // Clearing comes before the entry check, so that without an entry neither old widgets nor old
    // facts remain.
    clear(m_content);
    m_facts.clear();
    if (!m_inspector.entry())
        return;
    // A copy, since the button handlers below use it after this method has returned.
    const AnalyzeEntry entry = *m_inspector.entry();
    const std::optional<AnalyzeInspection> &inspection = m_inspector.inspection();
    const QColor secondary = QVStyle::secondaryText();

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *name = text(QString::fromStdString(entry.name), QVFonts::display(20, QFont::Medium), QVStyle::text());
    name->setObjectName(QStringLiteral("qv-analyze-inspector-name"));
    titles->addWidget(name);
    // The part before the last slash: "/home/a.txt" gives "/home", and "/a.txt" gives an empty
    // text, shown as "/". A path with no slash is kept whole.
    const std::string folder = entry.url.path.substr(0, entry.url.path.rfind('/'));
    auto *where = text({}, QVStyle::systemFont(11), secondary);
    where->setText(where->fontMetrics().elidedText(
        analyzePathText(folder.empty() ? "/" : folder), Qt::ElideMiddle, 330));
    where->setToolTip(plainToolTip(shownText(entry.url.path)));
    titles->addWidget(where);
    header->addLayout(titles, 1);
    auto *done = new QPushButton(tr("Done"));
    done->setObjectName(QStringLiteral("qv-analyze-inspector-done"));
    connect(done, &QPushButton::clicked, this, &AnalyzeInspectorView::reject);
    header->addWidget(done, 0, Qt::AlignTop);
    m_content->addLayout(header);

    // Sizes: the fresh measurement when the scan's figure was not exact and the walk saw everything.
    const AnalyzeMeasurement &scan = entry.measurement;
    // A lower bound doesn't count as exact, even with the status sized.
    const bool exact = scan.status == AnalyzeSizeStatus::sized && !scan.isLowerBound;
    // The last condition keeps an inspection that found neither bytes nor files from replacing the
    // scan's figures with zeros. An empty file still counts, through files.
    const bool measured = inspection && inspection->complete && inspection->skipped == 0 && !exact
        && (inspection->logical >= 1 || inspection->files >= 1);
    // Where the scan lacks the specific figure, both sizes fall back to its displayBytes and can
    // then be equal.
    const std::int64_t onDisk = measured ? inspection->allocated : scan.allocatedBytes.value_or(scan.displayBytes);
    const std::int64_t size = measured ? inspection->logical : scan.logicalBytes.value_or(scan.displayBytes);
    // The plus marks a figure that may be too low. For example, a scan with a lower bound keeps it
    // when the inspection skipped one folder, but loses it after a complete one with nothing
    // skipped.
    const QString marker = measured || exact ? QString() : QStringLiteral("+");
    m_facts << std::pair {QStringLiteral("Size on disk"), analyzeByteText(onDisk) + marker}
            << std::pair {QStringLiteral("Size"), analyzeByteText(size) + marker};
    // Shown only for a gap above 1,048,576 bytes: 10,000,000 against 8,000,000 on disk leaves
    // 2,000,000 and gets the row, while a gap of exactly 1,048,576 doesn't.
    if (size > onDisk + 1'048'576)
        m_facts << std::pair {QStringLiteral("Saved by compression"), analyzeByteText(size - onDisk)};
    // Leaves the row out when there is no total to divide by. The share uses the scan's
    // displayBytes even if the sizes above came from the inspection.
    if (m_inspector.parentTotal() >= 1)
        m_facts << std::pair {QStringLiteral("Share of this folder"),
            QString::fromStdString(AnalyzeListPresentation::percentage(scan.displayBytes, m_inspector.parentTotal()))};
    if (inspection && entry.isDirectory)
        m_facts << std::pair {QStringLiteral("Contents"),
            QString::fromStdString(plural(inspection->files, "file") + ", " + plural(inspection->folders, "folder"))
                + (inspection->complete ? QString() : QStringLiteral(" or more"))};
    if (inspection && inspection->created)
        m_facts << std::pair {QStringLiteral("Created"), dateText(*inspection->created)};
    // The inspection's date wins when it has one; otherwise the entry's is used, and with neither
    // the row is omitted.
    if (const std::optional<Date> modified = inspection && inspection->modified ? inspection->modified : entry.modifiedAt)
        m_facts << std::pair {QStringLiteral("Modified"), dateText(*modified)};

    auto *card = new QVCard(12);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(14, 14, 14, 14);
    rows->setSpacing(8);
    // Built from m_facts alone, so facts() and the card can't differ.
    for (const auto &[label, value] : m_facts) {
        auto *row = new QHBoxLayout;
        row->addWidget(text(label, QVStyle::systemFont(12), secondary));
        row->addStretch();
        row->addWidget(text(value, QVStyle::systemFont(12), QVStyle::text()));
        rows->addLayout(row);
    }
    if (inspection) {
        QString note;
        // Protection of the item itself comes before the count of skipped folders, so at most one
        // note appears. With nothing skipped there is none.
        if (inspection->isProtected)
            note = tr("The system protects this item, so Quarnvel didn't open it. Sizes come from the scan.");
        else if (inspection->skipped == 1)
            note = tr("1 folder inside is protected by the system and wasn't opened.");
        else if (inspection->skipped > 1)
            note = QString::number(inspection->skipped)
                + tr(" folders inside are protected by the system and weren't opened.");
        if (!note.isEmpty()) {
            QLabel *label = text(note, QVStyle::systemFont(11), secondary);
            label->setWordWrap(true);
            rows->addWidget(label);
        }
    }
    m_content->addWidget(card);

    // Links to folders are left out, so they get no list of contents.
    if (entry.isDirectory && !entry.isLink) {
        auto *heading = new QHBoxLayout;
        heading->addWidget(text(tr("Largest inside"), QVStyle::systemFont(12, QFont::Medium), QVStyle::text()));
        // The 15 seconds are fixed in this text; if the time limit of the count changes, the
        // wording has to follow.
        if (inspection && !inspection->complete)
            heading->addWidget(
                text(tr("\u00b7 counted for 15 seconds, so sizes here may be low"), QVStyle::systemFont(11), secondary));
        heading->addStretch();
        m_content->addLayout(heading);
        // Tested first, so an inspection that hasn't arrived yet reads as counting. Only after
        // measuring ends does a missing or empty list mean that nothing could be measured.
        if (m_inspector.measuring()) {
            auto *counting = new QHBoxLayout;
            counting->setSpacing(8);
            counting->addWidget(busyBar({36, 6}));
            counting->addWidget(text(tr("Counting\u2026"), QVStyle::systemFont(12), secondary));
            counting->addStretch();
            m_content->addLayout(counting);
        } else if (inspection && !inspection->largest.empty()) {
            for (const AnalyzeInspection::Child &child : inspection->largest) {
                auto *row = new QWidget;
                row->setObjectName(QStringLiteral("qv-analyze-inspector-child"));
                auto *line = new QHBoxLayout(row);
                line->setContentsMargins(0, 0, 0, 0);
                line->setSpacing(8);
                line->addWidget(text(QString::fromStdString(child.url.lastComponent()), QVStyle::systemFont(12),
                    QVStyle::text()));
                line->addStretch();
                line->addWidget(text(analyzeByteText(child.bytes), QVStyle::systemFont(12), secondary));
                row->setContextMenuPolicy(Qt::CustomContextMenu);
                // The row is the connection's context, so the handler goes when a rebuild removes
                // the row. It holds its own child, as the inspection may be replaced meanwhile.
                connect(row, &QWidget::customContextMenuRequested, row, [this, row, child](const QPoint &at) {
                    QMenu menu;
                    menu.addAction(tr("Preview"),
                        [this, child] { m_actions.preview.toggle({QString::fromStdString(child.url.path)}); });
                    menu.addAction(tr("Show in Folder"), [this, child] { m_actions.reveal(child.url); });
                    if (child.isDirectory)
                        menu.addAction(tr("Show in Analyze"), [this, child] {
                            // Closing may change the model's entry and inspection; the folder to
                            // show comes from the captured child and is unaffected.
                            m_inspector.close();
                            m_actions.showInAnalyze(child.url);
                        });
                    menu.exec(row->mapToGlobal(at));
                });
                m_content->addWidget(row);
            }
        } else {
            m_content->addWidget(text(tr("Nothing inside could be measured."), QVStyle::systemFont(12), secondary));
        }
    }

    auto *buttons = new QHBoxLayout;
    auto *look = new QPushButton(tr("Preview"));
    // Like the reveal handler below, works on the captured entry, so it doesn't depend on what the
    // model holds at the time of the click.
    connect(look, &QPushButton::clicked, this,
        [this, entry] { m_actions.preview.toggle({QString::fromStdString(entry.url.path)}); });
    auto *reveal = new QPushButton(tr("Show in Folder"));
    connect(reveal, &QPushButton::clicked, this, [this, entry] { m_actions.reveal(entry.url); });
    buttons->addWidget(look);
    buttons->addWidget(reveal);
    buttons->addStretch();
    m_content->addLayout(buttons);
}

} // namespace quarnvel
