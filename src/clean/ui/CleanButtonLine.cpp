#include "clean/ui/CleanButtonLine.h"

#include "clean/ui/CleanTextButton.h"
#include "ui/QVText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace quarnvel {

CleanButtonLine::CleanButtonLine(int spacing, QFont font, QColor textColour, QColor buttonColour, QWidget *parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
    , m_font(std::move(font))
    , m_textColour(std::move(textColour))
    , m_buttonColour(std::move(buttonColour))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(spacing);
}

QSize CleanButtonLine::sizeHint() const
{
    return m_row->sizeHint();
}

QStringList CleanButtonLine::texts() const
{
    QStringList texts;
    for (int index = 0; index < m_row->count(); ++index) {
        QWidget *widget = m_row->itemAt(index)->widget();
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts << label->text();
        else if (auto *button = qobject_cast<QPushButton *>(widget))
            texts << button->text();
    }
    return texts;
}

void CleanButtonLine::clear()
{
    while (QLayoutItem *item = m_row->takeAt(0)) {
        // Later: a button of this line may be delivering the click that changed it.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void CleanButtonLine::addText(const QString &text)
{
    add(plainLabel(text, m_font, m_textColour, this));
}

QPushButton *CleanButtonLine::addButton(
    const QString &text, const QString &identifier, const std::function<void()> &action)
{
    QPushButton *button = cleanTextButton(text, identifier, m_font, m_buttonColour, this);
    connect(button, &QPushButton::clicked, this, action);
    add(button);
    return button;
}

void CleanButtonLine::add(QWidget *widget)
{
    m_row->addWidget(widget, 0, Qt::AlignVCenter);
    // A line rebuilt while in view would show its new parts only later, after its size hint
    // had been taken without them.
    widget->show();
}

} // namespace quarnvel
