/*
 * Stacks the backdrop, the page, the sidebar and the top links as children placed by hand.
 * layoutLayers sets every position, after a resize and after a change of page.
 */
#include "ui/QVShell.h"

#include "ui/QVBackground.h"
#include "ui/QVSidebar.h"
#include "ui/QVStyle.h"
#include "ui/QVTopLinks.h"

namespace quarnvel {

QVShell::QVShell(AppNavigation &navigation, QWidget *parent)
    : QWidget(parent)
    , m_background(new QVBackground(this))
    , m_sidebar(new QVSidebar(navigation, this))
    , m_topLinks(new QVTopLinks(navigation, this))
{
    // Every page inherits the 12-point system font in the text colour.
    setFont(QVStyle::systemFont(12));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, QVStyle::text());
    palette.setColor(QPalette::Text, QVStyle::text());
    setPalette(palette);
}

void QVShell::setContent(QWidget *content)
{
    // The old page goes at once, so content must be a different widget, and not null.
    delete m_content;
    m_content = content;
    m_content->setParent(this);
    m_content->show();
    // A newly parented page lands on top of its siblings, so these two are lifted above it again.
    m_sidebar->raise();
    m_topLinks->raise();
    layoutLayers();
}

void QVShell::resizeEvent(QResizeEvent *)
{
    layoutLayers();
}

void QVShell::layoutLayers()
{
    const int w = width();
    const int h = height();
    m_background->setGeometry(0, 0, w, h);
    if (m_content)
        m_content->setGeometry(QVSidebar::width, 0, std::max(w - QVSidebar::width, 0), h);
    m_sidebar->setGeometry(0, 0, QVSidebar::width, h);
    const QSize links = m_topLinks->sizeHint();
    // Centres the links 134 from the right and 34 from the top: width 1000 and a 200 x 20 hint
    // give (766, 24).
    m_topLinks->setGeometry(w - 134 - links.width() / 2, 34 - links.height() / 2, links.width(), links.height());
}

} // namespace quarnvel
