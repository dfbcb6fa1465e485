/*
 * Shows one item of a list at a time in a tool window, with its name, its position and one of
 * three stacked views. showItems() stores the list and showItem() loads an item afresh through
 * QuickLookContent, fills the view that fits its kind and brings that view to the front. The arrow
 * keys go through showItem() too, which alone changes the index and keeps it within the list.
 * Closing only hides the window, so the widgets and the list stay for the next use.
 */
#include "ui/QuickLookPanel.h"

#include "ui/QVFonts.h"
#include "ui/QVIcon.h"
#include "ui/QVIconButton.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/QuickLookContent.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quarnvel {

namespace {

constexpr int anchorMargin = 40;

} // namespace

// The picture label, text view and facts page start without a parent; the stacked widget takes
// ownership when they are added to it.
QuickLookPanel::QuickLookPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool)
    , m_title(plainLabel(QString(), QVFonts::display(16, QFont::Medium), QVStyle::text(), this))
    , m_position(plainLabel(QString(), QVStyle::systemFont(12), QVStyle::secondaryText(), this))
    , m_views(new QStackedWidget(this))
    , m_image(new QLabel)
    , m_text(new QPlainTextEdit)
    , m_facts(new QWidget)
    , m_fileIcon(new QVIcon(QStringLiteral("file"), 56, m_facts))
    , m_folderIcon(new QVIcon(QStringLiteral("folder"), 56, m_facts))
    , m_factsName(plainLabel(QString(), QVFonts::display(20, QFont::Medium), QVStyle::text(), m_facts))
    , m_factsDetails(plainLabel(QString(), QVStyle::systemFont(13), QVStyle::secondaryText(), m_facts))
{
    setObjectName("qv-quick-look");
    setFont(QVStyle::systemFont(12));
    resize(preferredSize);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    m_title->setObjectName("qv-quick-look-title");
    m_title->setTextInteractionFlags(Qt::NoTextInteraction);
    m_title->setMinimumWidth(0);
    // A long file name must not widen the window: the title takes the width left over, whatever
    // its text would ask for.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(m_title, 1);
    m_position->setObjectName("qv-quick-look-position");
    header->addWidget(m_position);
    auto *close = new QVIconButton(QStringLiteral("x"), 16, this);
    close->setObjectName("qv-quick-look-close");
    close->setAccessibleName(tr("Close"));
    close->setFixedSize(24, 24);
    connect(close, &QAbstractButton::clicked, this, &QWidget::hide);
    header->addWidget(close);

    m_image->setObjectName("qv-quick-look-image");
    m_image->setAlignment(Qt::AlignCenter);

    m_text->setObjectName("qv-quick-look-text");
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    m_text->setFont(mono);
    m_text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgba(255,255,255,10); color: %1;"
                                         " border: 1px solid rgba(255,255,255,15); border-radius: 10px; padding: 8px; }")
                              .arg(QVStyle::text().name()));

    m_facts->setObjectName("qv-quick-look-facts");
    auto *facts = new QVBoxLayout(m_facts);
    facts->setSpacing(10);
    facts->addStretch(1);
    // Both icons are in the layout; showItem() hides the one that does not apply, and a hidden
    // widget takes no room.
    for (QWidget *icon : {m_fileIcon, m_folderIcon}) {
        setTextColour(icon, QVStyle::secondaryText());
        facts->addWidget(icon, 0, Qt::AlignHCenter);
    }
    facts->addSpacing(6);
    m_factsName->setAlignment(Qt::AlignCenter);
    m_factsName->setWordWrap(true);
    facts->addWidget(m_factsName);
    m_factsDetails->setAlignment(Qt::AlignCenter);
    m_factsDetails->setWordWrap(true);
    facts->addWidget(m_factsDetails);
    facts->addStretch(1);

    m_views->addWidget(m_image);
    m_views->addWidget(m_text);
    m_views->addWidget(m_facts);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 14, 14, 20);
    column->setSpacing(12);
    column->addLayout(header);
    auto *body = new QHBoxLayout;
    // With the column's right margin of 14 this makes 20, the same as on the left, while the
    // header's close button sits 6 pixels nearer the edge.
    body->setContentsMargins(0, 0, 6, 0);
    body->addWidget(m_views);
    column->addLayout(body, 1);
}

// Starts at the first item. An empty list is stored, but showItem() then returns at once and the
// view and index stay as they were.
void QuickLookPanel::showItems(const QStringList &items)
{
    m_items = items;
    showItem(0);
}

void QuickLookPanel::centreOn(const QWidget &anchor)
{
    const QRect frame = anchor.frameGeometry();
    // The margin counts on both sides: an anchor of 600 by 400 leaves 520 by 320, one of 1000 by
    // 700 gives the preferred 760 by 540. The minimum is applied last, so a very small anchor gets
    // 360 by 260 even if the panel then reaches past the margin.
    resize(preferredSize.boundedTo(frame.size() - QSize(2 * anchorMargin, 2 * anchorMargin)).expandedTo(QSize(360, 260)));
    // The frame is known once the panel was shown; it is centred as a whole.
    QRect placed(QPoint(), frameGeometry().size());
    placed.moveCenter(frame.center());
    move(placed.topLeft());
}

QWidget *QuickLookPanel::currentView() const
{
    return m_views->currentWidget();
}

void QuickLookPanel::showItem(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_index = index;
    const QuickLookContent content = QuickLookContent::load(m_items[index]);
    setWindowTitle(content.name);
    m_title->setText(content.name);
    m_position->setText(m_items.size() > 1 ? tr("%1 of %2").arg(index + 1).arg(m_items.size()) : QString());
    switch (content.kind) {
    case QuickLookContent::Kind::image: {
        const QSize room = m_views->size().isEmpty() ? QSize(696, 460) : m_views->size();
        QPixmap picture = QPixmap::fromImage(content.image);
        // Pictures are only shrunk, never enlarged: in a room of 696 by 460, one of 1392 by 460
        // becomes 696 by 230.
        if (picture.width() > room.width() || picture.height() > room.height())
            picture = picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        m_image->setPixmap(picture);
        m_views->setCurrentWidget(m_image);
        break;
    }
    case QuickLookContent::Kind::text:
        m_text->setPlainText(content.text);
        m_views->setCurrentWidget(m_text);
        break;
    case QuickLookContent::Kind::facts: {
        // The first line of the facts is the name, shown as the heading.
        const qsizetype lineEnd = content.facts.indexOf(QLatin1Char('\n'));
        m_factsName->setText(content.name);
        m_factsDetails->setText(lineEnd < 0 ? QString() : content.facts.mid(lineEnd + 1));
        m_fileIcon->setVisible(!content.folder);
        m_folderIcon->setVisible(content.folder);
        m_views->setCurrentWidget(m_facts);
        break;
    }
    }
}

void QuickLookPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QVStyle::navFill());
}

void QuickLookPanel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Space:
        hide();
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        // Before the first item or past the last one showItem() does nothing, so the keys stop at
        // the ends without wrapping round.
        showItem(m_index - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        showItem(m_index + 1);
        break;
    default:
        QWidget::keyPressEvent(event);
        break;
    }
}

} // namespace quarnvel
