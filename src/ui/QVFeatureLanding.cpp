/*
 * Joins a landing layout, a replaceable detail and two buttons that stay connected for the
 * widget's whole life. A page describes its phase through the protected methods, which pass texts
 * on to the landing and swap what the buttons run. The detail goes through a slot widget, so the
 * landing keeps one detail while the slot changes its child.
 */
#include "ui/QVFeatureLanding.h"

#include "ui/QVElidedLabel.h"
#include "ui/QVLanding.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVStyle.h"

namespace quarnvel {

namespace {

// The detail's place: the text line or a widget of the page's own, sized as the one shown.
class DetailSlot : public QWidget {
public:
    void show(QWidget *child)
    {
        // Reparenting hides a widget, so this comes before the loop that makes the chosen child
        // visible again. Children shown earlier stay owned by the slot, only hidden, and can be
        // shown again.
        child->setParent(this);
        for (QWidget *other : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            other->setVisible(other == child);
        m_current = child;
        m_current->setGeometry(rect());
        // The size hint follows the current child, so the layout must hear that it may have
        // changed.
        updateGeometry();
    }
    QSize sizeHint() const override { return m_current ? m_current->sizeHint() : QSize(); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // No layout manages the child, so its geometry has to follow the slot by hand.
        if (m_current)
            m_current->setGeometry(rect());
    }

private:
    QWidget *m_current = nullptr;
};

// Runs a copy: the action may publish a state whose buttons replace the one running.
void run(std::function<void()> action)
{
    if (action)
        action();
}

} // namespace

QVFeatureLanding::QVFeatureLanding(QVPlanet::Style planet, const QString &detailIdentifier, QWidget *parent)
    : QWidget(parent)
    , m_landing(new QVLanding(planet, this))
    , m_detailSlot(new DetailSlot)
    , m_detail(new QVElidedLabel)
    , m_buttons(new QVLandingActions)
{
    m_detail->setObjectName(detailIdentifier);
    static_cast<DetailSlot *>(m_detailSlot)->show(m_detail);
    m_landing->setDetail(m_detailSlot);
    m_landing->setAction(m_buttons);
    // Connected once and reading the member at click time, so setActions() can replace the
    // callable without reconnecting.
    connect(m_buttons->primary(), &QAbstractButton::clicked, this, [this] { run(m_primaryRun); });
    connect(m_buttons->secondary(), &QAbstractButton::clicked, this, [this] { run(m_secondaryRun); });
}

void QVFeatureLanding::setActions(const std::optional<Action> &primary, const std::optional<Action> &secondary)
{
    const auto buttonOf
        = [](const std::optional<Action> &action) { return action ? std::optional(action->button) : std::nullopt; };
    m_buttons->setButtons(buttonOf(primary), buttonOf(secondary));
    // An absent action clears its callable too, so a click can't run one left from an earlier
    // phase.
    m_primaryRun = primary ? primary->run : nullptr;
    m_secondaryRun = secondary ? secondary->run : nullptr;
}

void QVFeatureLanding::setReduceMotion(bool reduceMotion)
{
    m_landing->setReduceMotion(reduceMotion);
    m_buttons->setReduceMotion(reduceMotion);
}

void QVFeatureLanding::showTexts(const QString &title, const QString &footer, bool working)
{
    m_landing->setTitle(title);
    m_landing->setFooter(footer);
    m_landing->setWorking(working);
}

void QVFeatureLanding::showDetail(
    const QString &text, int pixelSize, const QColor &colour, Qt::TextElideMode mode, int maximumWidth)
{
    m_detail->setFont(QVStyle::systemFont(pixelSize));
    m_detail->setColour(colour);
    m_detail->setElideMode(mode);
    m_detail->setMaximumTextWidth(maximumWidth);
    m_detail->setText(text);
    // Comes after the font and text are set, so the relayout below measures the label's final size
    // hint.
    static_cast<DetailSlot *>(m_detailSlot)->show(m_detail);
    m_landing->relayout();
}

void QVFeatureLanding::showDetailWidget(QWidget *widget)
{
    static_cast<DetailSlot *>(m_detailSlot)->show(widget);
    m_landing->relayout();
}

void QVFeatureLanding::resizeEvent(QResizeEvent *)
{
    m_landing->setGeometry(rect());
}

} // namespace quarnvel
