#include "ui/QuickLookPanel.h"

#include "ui/QVStyle.h"
#include "ui/QuickLookContent.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quarnvel {

QuickLookPanel::QuickLookPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool)
    , m_views(new QStackedWidget(this))
    , m_image(new QLabel)
    , m_text(new QPlainTextEdit)
    , m_facts(new QLabel)
{
    setObjectName("qv-quick-look");
    resize(720, 520);
    m_image->setAlignment(Qt::AlignCenter);
    m_text->setReadOnly(true);
    m_text->setFont(QVStyle::systemFont(12));
    m_facts->setAlignment(Qt::AlignCenter);
    m_facts->setTextFormat(Qt::PlainText);
    m_facts->setFont(QVStyle::systemFont(13));
    m_views->addWidget(m_image);
    m_views->addWidget(m_text);
    m_views->addWidget(m_facts);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->addWidget(m_views);
}

void QuickLookPanel::showItems(const QStringList &items)
{
    m_items = items;
    showItem(0);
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
    switch (content.kind) {
    case QuickLookContent::Kind::image: {
        const QSize room = m_views->size().isEmpty() ? QSize(696, 496) : m_views->size();
        QPixmap picture = QPixmap::fromImage(content.image);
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
    case QuickLookContent::Kind::facts:
        m_facts->setText(content.facts);
        m_views->setCurrentWidget(m_facts);
        break;
    }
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
