/*
 * Builds one row for an old file or a device backup and passes its clicks on. The row keeps its
 * own copy of the item but not whether it is selected: a click calls the controller's toggle, and
 * refresh reads the selection and phase back. The row does not listen to the controller, so its
 * owner has to call refresh after a change. The controller and the services are held by reference
 * and must outlive the row.
 */
#include "finders/ui/OldFileRow.h"

#include "finders/controller/OldFilesController.h"
#include "finders/ui/FinderRowParts.h"
#include "foundation/qt/FileTexts.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVElidedLabel.h"
#include "ui/QVFilledPanel.h"
#include "ui/QVIcon.h"
#include "ui/QVIconButton.h"
#include "ui/QVSelectionButton.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/QuickLookPreview.h"
#include "ui/ReferenceStyle.h"

#include <QHBoxLayout>
#include <QLabel>

namespace quarnvel {

namespace {

// "/a/b.dmg" gives "/a". For "/b.dmg" the only slash is at 0 and the cut would leave nothing, so
// the root is returned by name. A path with no slash comes back whole.
std::string folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

QString displayName(const OldFile &item)
{
    return shownText(item.title.value_or(fileName(item.file.path)));
}

OldFileRow::OldFileRow(
    OldFilesController &oldFiles, OldFile item, const DuplicatesPageServices &services, QWidget *parent)
    : QVRowButton(parent)
    , m_oldFiles(oldFiles)
    , m_item(std::move(item))
    , m_services(services)
    , m_check(new QVSelectionButton(this))
{
    setObjectName("qv-oldfiles-row");
    const QString name = displayName(m_item);
    setAccessibleName(name);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(14, 8, 14, 8);
    line->setSpacing(10);
    // The check takes its own mouse clicks, so the row's clicked signal does not fire for them.
    // Both are connected to the same toggle, and one click toggles once.
    connect(m_check, &QAbstractButton::clicked, this, [this] { m_oldFiles.toggle(m_item); });
    line->addWidget(m_check, 0, Qt::AlignVCenter);

    QWidget *icon = nullptr;
    if (m_item.kind == OldFile::Kind::deviceBackup) {
        auto *symbol = new QVIcon(QStringLiteral("iphone"), 18, this);
        setTextColour(symbol, QVStyle::secondaryText());
        icon = symbol;
    } else {
        auto *label = new QLabel(this);
        label->setPixmap(services.fileIcon(m_item.file.path).pixmap(24, 24));
        icon = label;
    }
    icon->setObjectName("qv-oldfiles-row-icon");
    icon->setFixedSize(24, 24);
    line->addWidget(icon, 0, Qt::AlignVCenter);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(elidedLine(name, QVStyle::systemFont(12, QFont::Medium), QVStyle::text(), this));
    // For a backup lastUsed is shown as the time it was made; for the other kinds it follows the
    // folder as the last use.
    const QString detail = m_item.kind == OldFile::Kind::deviceBackup
        ? tr("Backed up ") + services.abbreviatedDateAndTime(m_item.lastUsed)
        : FileTexts::path(folderOf(m_item.file.path), m_oldFiles.home()) + tr(" \u00b7 last used ")
            + services.abbreviatedDate(m_item.lastUsed);
    QVElidedLabel *detailLine = elidedLine(detail, QVStyle::systemFont(11), QVStyle::secondaryText(), this);
    detailLine->setObjectName("qv-oldfiles-row-detail");
    detailLine->setToolTip(plainToolTip(shownText(m_item.file.path)));
    lines->addWidget(detailLine);
    line->addLayout(lines, 1);
    QLabel *size = plainLabel(services.formatBytes(std::max<std::int64_t>(m_item.file.size, 0)),
        QVStyle::systemFont(12), QVStyle::secondaryText(), this);
    line->addWidget(size);
    for (QWidget *child : {static_cast<QWidget *>(icon), static_cast<QWidget *>(size)})
        addLabelWidget(child);
    // findChildren returns only children that exist by now, so this has to stay below the creation
    // of both elided lines.
    for (QWidget *child : findChildren<QVElidedLabel *>())
        addLabelWidget(child);

    auto *look = rowIconButton(QStringLiteral("eye"), tr("Preview"), tr("Preview ") + name, this);
    look->setObjectName("qv-oldfiles-quicklook");
    connect(look, &QAbstractButton::clicked, this,
        [this] { m_services.preview.toggle({QString::fromStdString(m_item.file.path)}); });
    line->addWidget(look, 0, Qt::AlignVCenter);
    auto *reveal = rowIconButton(
        QStringLiteral("folder"), tr("Show in Folder"), tr("Reveal ") + name + tr(" in the file manager"), this);
    reveal->setObjectName("qv-oldfiles-reveal");
    connect(reveal, &QAbstractButton::clicked, this, [this] { m_services.reveal(m_item.file.path); });
    line->addWidget(reveal, 0, Qt::AlignVCenter);

    connect(this, &QAbstractButton::clicked, this, [this] { m_oldFiles.toggle(m_item); });
    // The item may already be selected when its row is built, so the check is set at once.
    refresh();
}

void OldFileRow::refresh()
{
    // Looked up by the item's id, so the row's copy matches the controller's item.
    const bool selected = m_oldFiles.selected().contains(m_item.id());
    m_check->setState(selected, false, false, (selected ? tr("Deselect ") : tr("Select ")) + displayName(m_item));
    m_check->setEnabled(m_oldFiles.phase() != OldFilesController::Phase::removing);
}

void OldFileRow::paintEvent(QPaintEvent *)
{
    QVFilledPanel::paint(*this, ReferenceStyle::navFill(), 10);
}

} // namespace quarnvel
