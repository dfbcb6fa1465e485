/*
 * Lists the batches of trashed items that RecoverFiles holds, one card per batch, in a dialog that
 * fits its own height to them. The buttons for putting back, opening a batch and the notice do not
 * touch the widgets: they call RecoverFiles, whose changed signal runs rebuild(). That empties the
 * body, makes the cards anew, fits the height and then puts the scroll position back. Cards are
 * made in steps as the list is scrolled, so m_builtCards, m_cards and m_list are reset together.
 * Closing is left to the callback given to the constructor.
 */
#include "ui/RecoverFilesView.h"

#include "foundation/qt/RecoverFiles.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVElidedLabel.h"
#include "ui/QVFilledPanel.h"
#include "ui/QVIcon.h"
#include "ui/QVIconButton.h"
#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/QuickLookPreview.h"
#include "ui/ReferenceStyle.h"

#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace quarnvel {

namespace {

QPushButton *pushButton(const QString &text, const QString &identifier, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(identifier);
    // QDialog would otherwise let the Enter key press one of these buttons.
    button->setAutoDefault(false);
    return button;
}

// A line cut in its middle, so both the start and the end of a long name or path stay readable.
// The height is taken from the font metrics, so the font must be set first.
QVElidedLabel *elidedLine(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *line = new QVElidedLabel(parent);
    line->setFont(font);
    line->setColour(colour);
    line->setElideMode(Qt::ElideMiddle);
    line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    line->setText(text);
    // One line of a fixed font: its height never changes, whatever the layouts have cached.
    line->setFixedHeight(line->fontMetrics().height());
    return line;
}

} // namespace

// Takes ownership of files, which must not be null. preview is kept by reference and has to
// outlive the dialog. onClose is called without a check, so it must be set.
RecoverFilesView::RecoverFilesView(
    RecoverFiles *files, RecoverTexts texts, QuickLookPreview &preview, std::function<void()> onClose, QWidget *parent)
    : QDialog(parent)
    , m_files(files)
    , m_texts(std::move(texts))
    , m_preview(preview)
    , m_onClose(std::move(onClose))
{
    setObjectName("qv-recover");
    m_files->setParent(this);
    m_column = sheetColumn(this, sheetWidth, 24, 16);
    fillWithBackgroundBase(this);

    auto *header = new QHBoxLayout;
    header->addWidget(sheetHeading(tr("Recover files"), this));
    header->addStretch(1);
    QPushButton *done = pushButton(tr("Done"), "qv-recover-done", this);
    connect(done, &QPushButton::clicked, this, [this] { m_onClose(); });
    header->addWidget(done);
    m_column->addLayout(header);

    QLabel *intro = plainLabel(tr("Items Quarnvel moved to the Trash, by cleanup. Put Back returns an item, or a "
                                  "whole cleanup, to where it was."),
        QVStyle::systemFont(12), QVStyle::secondaryText(), this);
    intro->setWordWrap(true);
    m_column->addWidget(intro);

    // Shown until the user dismisses it for the damaged files now kept.
    m_unread = new QWidget(this);
    m_unread->setObjectName("qv-recover-unread-notice");
    auto *notice = new QHBoxLayout(m_unread);
    notice->setContentsMargins(0, 0, 0, 0);
    notice->setSpacing(12);
    QLabel *unread = plainLabel(tr("Some records could not be read. Items they named may still be in the Trash: "
                                   "Open Trash shows them."),
        QVStyle::systemFont(12), ReferenceStyle::warningText(), m_unread);
    unread->setObjectName("qv-recover-unread");
    unread->setWordWrap(true);
    notice->addWidget(unread, 1);
    QPushButton *showDamaged = pushButton(tr("Show damaged records"), "qv-recover-unread-show", m_unread);
    connect(showDamaged, &QPushButton::clicked, m_files, &RecoverFiles::showDamagedRecords);
    notice->addWidget(showDamaged);
    QPushButton *dismiss = pushButton(tr("Dismiss"), "qv-recover-unread-dismiss", m_unread);
    connect(dismiss, &QPushButton::clicked, m_files, &RecoverFiles::dismissUnread);
    notice->addWidget(dismiss);
    m_column->addWidget(m_unread);

    m_body = new QWidget(this);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_body);

    m_message = plainLabel({}, QVStyle::systemFont(12), ReferenceStyle::warningText(), this);
    m_message->setObjectName("qv-recover-message");
    m_message->setWordWrap(true);
    m_column->addWidget(m_message);

    auto *footer = new QHBoxLayout;
    QPushButton *openTrash = pushButton(tr("Open Trash"), "qv-recover-open-trash", this);
    connect(openTrash, &QPushButton::clicked, m_files, &RecoverFiles::openTrash);
    footer->addWidget(openTrash);
    footer->addStretch(1);
    m_column->addLayout(footer);

    // Connected before load() is queued, so the first change it reports is not missed. The call
    // below gives the sheet its look until then.
    connect(m_files, &RecoverFiles::changed, this, &RecoverFilesView::rebuild);
    rebuild();
    // The list starts empty and fills once the sheet is up, as the journal is read.
    QTimer::singleShot(0, m_files, &RecoverFiles::load);
}

// QDialog sends Escape and the closing of the window here. The base version is not called, so the
// dialog does not hide itself; the callback decides.
void RecoverFilesView::reject()
{
    m_onClose();
}

void RecoverFilesView::rebuild()
{
    const int scrolled = m_list ? m_list->verticalScrollBar()->value() : 0;
    // As many cards as before are built at once, else the old scroll position might lie beyond the
    // end of the new list. If the step were 20 and 60 cards stood, 60 are built again; on the
    // first run it is one step.
    const int keepBuilt = std::max(m_builtCards, cardsPerStep);
    QLayout *body = m_body->layout();
    // Later: a Put Back button that asked for this rebuild is still delivering its click.
    while (QLayoutItem *item = body->takeAt(0)) {
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    // The old widgets are only waiting for deletion, so the pointers must go now: fitHeight()
    // takes a null m_list to mean that there is no list.
    m_list = nullptr;
    m_cards = nullptr;
    m_builtCards = 0;

    if (m_files->batches().empty()) {
        QLabel *empty = plainLabel(tr("Nothing Quarnvel moved is waiting in the Trash."), QVStyle::systemFont(12),
            QVStyle::secondaryText(), m_body);
        empty->setObjectName("qv-recover-empty");
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(120);
        body->addWidget(empty);
        empty->show(); // counted in the sheet's height right away
    } else {
        m_list = new QScrollArea(m_body);
        m_list->setObjectName("qv-recover-list");
        m_list->setWidgetResizable(true);
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget;
        m_cards = new QVBoxLayout(content);
        m_cards->setContentsMargins(0, 0, 0, 0);
        m_cards->setSpacing(10);
        m_cards->addStretch(1);
        m_list->setWidget(content);
        body->addWidget(m_list);
        while (m_builtCards < keepBuilt && m_builtCards < static_cast<int>(m_files->batches().size()))
            buildMoreCards();
        connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            // Half a list's height before the end the next step is built, so cards are there
            // before the user reaches them. The added cards raise the maximum, which moves this
            // threshold further down.
            if (value >= m_list->verticalScrollBar()->maximum() - listHeight / 2)
                buildMoreCards();
        });
        m_list->show(); // counted in the sheet's height right away
    }

    const auto &message = m_files->message();
    const bool puttingBack = m_files->puttingBack();
    // Work under way takes precedence over a stored message, and is no warning, hence the quieter
    // colour. With neither, the label is hidden and takes no room.
    m_message->setText(puttingBack ? tr("Putting back\u2026") : message ? QString::fromStdString(*message) : QString());
    setTextColour(m_message, puttingBack ? QVStyle::secondaryText() : ReferenceStyle::warningText());
    m_message->setVisible(puttingBack || message.has_value());
    m_unread->setVisible(m_files->someUnread());
    // Comes after the visibility changes above, since hidden widgets do not count towards the
    // column's height.
    fitHeight();
    // Back where the list stood once the new cards are laid out.
    if (m_list && scrolled > 0)
        QTimer::singleShot(0, m_list, [list = m_list, scrolled] { list->verticalScrollBar()->setValue(scrolled); });
}

// Makes the next cards in batch order and does nothing once all are there. With 45 batches and a
// step of 20, say, successive calls leave 20, 40 and 45 cards. Needs m_cards, so it is only for
// when a list exists.
void RecoverFilesView::buildMoreCards()
{
    const auto &batches = m_files->batches();
    const int end = std::min(m_builtCards + cardsPerStep, static_cast<int>(batches.size()));
    for (; m_builtCards < end; ++m_builtCards) {
        QWidget *card = batchCard(batches[static_cast<std::size_t>(m_builtCards)]);
        m_cards->insertWidget(m_cards->count() - 1, card);
        // A layout shows an added widget only later, and a hidden card would be missing from the
        // size fitHeight() asks for.
        card->show();
    }
}

void RecoverFilesView::fitHeight()
{
    int list = 0;
    if (m_list) {
        QWidget *content = m_list->widget();
        content->adjustSize();
        list = std::min(listHeight, content->sizeHint().height());
        m_list->setFixedHeight(list);
    }
    const auto columnHeight = [this] {
        // The column keeps the body's height from before the list changed until told.
        m_body->updateGeometry();
        return m_column->totalHeightForWidth(sheetWidth);
    };
    // The sheet grows once the journal is read, after it was placed for its empty look. The
    // window manager cuts a window off at the screen's edge, and what it cuts off of the list
    // cannot be scrolled to: the sheet moves up to stay on the screen, and where the screen
    // is too short for it, the list gives up what is missing.
    const QRect room = screen()->availableGeometry();
    const int frame = isVisible() ? frameGeometry().height() - height() : 0;
    int height = columnHeight();
    if (const int missing = height + frame - room.height(); m_list && missing > 0) {
        // The list gives up the missing height but does not go below shortestList, unless it was
        // shorter already. If that floor were 120, a list of 400 with 50 missing gets 350, with
        // 350 missing it gets 120, and a list of 80 stays at 80.
        m_list->setFixedHeight(std::max(std::min(list, shortestList), list - missing));
        height = columnHeight();
    }
    // Placed again before it grows or shrinks, over the middle of the window it belongs to:
    // where it stands now is the window manager's place for its empty look, or none yet.
    if (isVisible() && height != this->height()) {
        const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
        const int middle = owner ? owner->frameGeometry().center().y() : frameGeometry().center().y();
        // Centred on the middle, but no lower than fits: bottom() is the last row inside the
        // screen, hence the + 1. On a screen from 0 to 1079, a sheet of 600 around 900 would start
        // at 600 and is moved up to 480.
        const int top = std::min(middle - (height + frame) / 2, room.bottom() + 1 - (height + frame));
        const int width = std::max(frameGeometry().width(), sheetWidth); // none before the first placing
        const int left = owner ? owner->frameGeometry().center().x() - width / 2 : pos().x();
        // The top edge wins over the bottom one where the sheet is still too tall, so its upper
        // end stays on the screen.
        move(left, std::max(room.top(), top));
    }
    setFixedHeight(height);
}

QWidget *RecoverFilesView::batchCard(const RecoveryBatch &batch)
{
    auto *card = new QVFilledPanel(ReferenceStyle::navFill(), 12);
    card->setObjectName("qv-recover-batch");
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const std::size_t count = batch.entries.size();
    // One item is its own row: a header above it would only say it again.
    if (count == 1) {
        column->addWidget(entryRow(batch.entries.front()));
        return card;
    }

    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 11, 14, 11);
    header->setSpacing(12);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(3);
    QLabel *title = plainLabel(m_texts.title(batch), QVStyle::systemFont(12, QFont::Medium), QVStyle::text(), card);
    title->setObjectName("qv-recover-batch-title");
    QLabel *summary = plainLabel(m_texts.summary(batch), QVStyle::systemFont(11), QVStyle::secondaryText(), card);
    summary->setObjectName("qv-recover-batch-summary");
    lines->addWidget(title);
    lines->addWidget(summary);
    header->addLayout(lines, 1);

    // Asked of RecoverFiles, not remembered here, because rebuild() throws the cards away.
    const bool open = m_files->isOpen(batch);
    auto *toggle = new QPushButton(open ? tr("Hide items") : tr("Show items"), card);
    toggle->setObjectName("qv-recover-toggle");
    toggle->setFlat(true);
    toggle->setAutoDefault(false);
    toggle->setFont(QVStyle::systemFont(12));
    setTextColour(toggle, QVStyle::secondaryText());
    // The batch is captured by copy: the click can lead to a rebuild and to other batches in
    // RecoverFiles while this call is still running.
    connect(toggle, &QPushButton::clicked, m_files, [this, batch] { m_files->toggle(batch); });
    header->addWidget(toggle);
    QPushButton *all = pushButton(tr("Put Back All"), "qv-recover-put-back-all", card);
    // Disabled while a put back runs; the button is made anew, with the state of that moment, on
    // each rebuild().
    all->setEnabled(!m_files->puttingBack());
    connect(all, &QPushButton::clicked, m_files, [this, batch] { m_files->putBack(batch); });
    header->addWidget(all);
    column->addLayout(header);

    if (open) {
        for (const RecoveryEntry &entry : batch.entries)
            column->addWidget(entryRow(entry));
        column->addSpacing(6);
    }
    return card;
}

QWidget *RecoverFilesView::entryRow(const RecoveryEntry &entry)
{
    auto *row = new QWidget;
    row->setObjectName("qv-recover-entry");
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(14, 7, 14, 7);
    line->setSpacing(12);

    const QString trashed = QString::fromStdString(entry.trashed);
    // The desktop's icon for the item, else ours: a desktop without an icon theme has none.
    const QFileInfo info(trashed);
    const QPixmap themed = QFileIconProvider().icon(info).pixmap(24, 24);
    if (!themed.isNull()) {
        auto *icon = new QLabel(row);
        icon->setObjectName("qv-recover-entry-icon");
        icon->setFixedSize(24, 24);
        icon->setPixmap(themed);
        line->addWidget(icon);
    } else {
        // isDir() is also false for an item no longer there, which so gets the file icon.
        auto *icon = new QVIcon(info.isDir() ? QStringLiteral("folder") : QStringLiteral("file"), 20, row);
        icon->setObjectName("qv-recover-entry-icon");
        icon->setFixedSize(24, 24);
        setTextColour(icon, QVStyle::secondaryText());
        line->addWidget(icon);
    }

    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    const QString name = RecoverTexts::name(entry);
    QVElidedLabel *title = elidedLine(name, QVStyle::systemFont(12, QFont::Medium), QVStyle::text(), row);
    title->setObjectName("qv-recover-entry-name");
    QVElidedLabel *place = elidedLine(m_texts.place(entry), QVStyle::systemFont(11), QVStyle::secondaryText(), row);
    place->setObjectName("qv-recover-entry-place");
    // A widget that lets mouse events through gets no tooltip, and this one carries the full
    // original path that the line may cut.
    place->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    place->setToolTip(plainToolTip(shownText(entry.original)));
    lines->addWidget(title);
    lines->addWidget(place);
    line->addLayout(lines, 1);

    if (entry.bytes) {
        QLabel *size = plainLabel(m_texts.size(*entry.bytes), QVStyle::systemFont(11), QVStyle::secondaryText(), row);
        size->setObjectName("qv-recover-entry-size");
        line->addWidget(size);
    }

    auto *look = new QVIconButton("eye", 14, row);
    look->setObjectName("qv-recover-quick-look");
    setTextColour(look, QVStyle::secondaryText());
    look->setToolTip(tr("Preview"));
    look->setAccessibleName(tr("Preview ") + name);
    // Previews the item where it lies now, in the Trash. A second press on the same item closes
    // the preview, and one on an item that is gone only beeps.
    connect(look, &QVIconButton::clicked, this, [this, trashed] { m_preview.toggle({trashed}); });
    line->addWidget(look);

    QPushButton *back = pushButton(tr("Put Back"), "qv-recover-put-back", row);
    back->setEnabled(!m_files->puttingBack());
    connect(back, &QPushButton::clicked, m_files, [this, entry] { m_files->putBack(entry); });
    line->addWidget(back);
    return row;
}

} // namespace quarnvel
