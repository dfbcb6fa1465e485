#include "ui/QVFeatureLanding.h"

#include "ui/QVElidedLabel.h"
#include "ui/QVLanding.h"
#include "ui/QVLandingActions.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVStyle.h"

namespace quarnvel {

QVFeatureLanding::QVFeatureLanding(QVPlanet::Style planet, const QString &detailIdentifier, QWidget *parent)
    : QWidget(parent)
    , m_landing(new QVLanding(planet, this))
    , m_detail(new QVElidedLabel)
    , m_buttons(new QVLandingActions)
{
    m_detail->setObjectName(detailIdentifier);
    m_landing->setDetail(m_detail);
    m_landing->setAction(m_buttons);
    connect(m_buttons->primary(), &QAbstractButton::clicked, this, [this] { primaryClicked(); });
    connect(m_buttons->secondary(), &QAbstractButton::clicked, this, [this] { secondaryClicked(); });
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
    m_landing->relayout();
}

void QVFeatureLanding::resizeEvent(QResizeEvent *)
{
    m_landing->setGeometry(rect());
}

} // namespace quarnvel
