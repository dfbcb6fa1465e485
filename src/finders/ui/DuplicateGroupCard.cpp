/*
 * Draws one group of identical files as a card whose rows exist while it is open. The card keeps
 * its own copy of the group, but selection and phase stay in the controller. A tick goes from a
 * row to the controller, a click on the header goes to the page through a callback, and the result
 * of either is drawn when the page calls refresh. Until the first refresh the card has neither a
 * chevron icon nor rows.
 */
#include "finders/ui/DuplicateGroupCard.h"

#include "finders/controller/DuplicatesController.h"
#include "finders/ui/FinderRowParts.h"
#include "foundation/qt/FileTexts.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVElidedLabel.h"
#include "ui/QVIcon.h"
#include "ui/QVIconButton.h"
#include "ui/QVRowButton.h"
#include "ui/QVRowMenuKeys.h"
#include "ui/QVSelectionButton.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/QuickLookPreview.h"
#include "ui/ReferenceStyle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

namespace quarnvel {

namespace {

// Cuts the path at its last slash, so "/photos/a.jpg" gives "/photos". For "/a.jpg" the slash is
// at 0 and the cut would leave nothing, so "/" is returned. Without a slash rfind gives npos and
// the path comes back whole.
QString folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return QString::fromStdString(slash == 0 ? std::string("/") : path.substr(0, slash));
}

// The file row: check box, name with the keeper's badge, folder and date, Quick Look and Reveal.
class FileRow : public QWidget {
public:
    // Lays the row out once; after that refresh changes just the check box. The copy is stored by
    // value, but the controller and the services are references and have to outlive the row.
    FileRow(DuplicatesController &duplicates, const DuplicateCopy &copy, bool keeper,
        const DuplicatesPageServices &services, QWidget *parent)
        : QWidget(parent)
        , m_duplicates(duplicates)
        , m_copy(copy)
        , m_services(services)
        , m_check(new QVSelectionButton(this))
    {
        setObjectName("qv-duplicates-file");
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(18, 6, 14, 6);
        line->setSpacing(10);
        connect(m_check, &QAbstractButton::clicked, this, [this] { m_duplicates.toggle(m_copy); });
        line->addWidget(m_check, 0, Qt::AlignVCenter);

        const std::string path = copy.path();
        const QString name = shownText(copy.name());
        auto *lines = new QVBoxLayout;
        lines->setSpacing(2);
        auto *first = new QHBoxLayout;
        first->setSpacing(6);
        first->addWidget(elidedLine(name, QVStyle::systemFont(12, QFont::Medium), QVStyle::text(), this));
        if (keeper) {
            QLabel *badge = plainLabel(tr("Suggested to keep"), QVStyle::systemFont(10), QVStyle::text(), this);
            badge->setObjectName("qv-duplicates-keep-badge");
            badge->setContentsMargins(6, 1, 6, 1);
            badge->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 20); border-radius: 7px;"));
            first->addWidget(badge, 0);
        }
        first->addStretch(1);
        lines->addLayout(first);
        QString place = FileTexts::path(folderOf(path).toStdString(), duplicates.home());
        // A copy without a modification date shows its folder alone, with no separator dot.
        if (copy.file.modifiedAt)
            place += QStringLiteral(" \u00b7 ") + services.abbreviatedDate(*copy.file.modifiedAt);
        QVElidedLabel *where = elidedLine(place, QVStyle::systemFont(11), QVStyle::secondaryText(), this);
        where->setObjectName("qv-duplicates-file-place");
        where->setToolTip(plainToolTip(shownText(path)));
        lines->addWidget(where);
        line->addLayout(lines, 1);

        auto *look = rowIconButton(QStringLiteral("eye"), tr("Preview"), tr("Preview ") + name, this);
        look->setObjectName("qv-duplicates-quicklook");
        connect(look, &QAbstractButton::clicked, this, &FileRow::quickLook);
        line->addWidget(look, 0, Qt::AlignVCenter);

        auto *reveal = rowIconButton(
            QStringLiteral("folder"), tr("Show in Folder"), tr("Reveal %1 in the file manager").arg(name), this);
        reveal->setObjectName("qv-duplicates-reveal");
        connect(reveal, &QAbstractButton::clicked, this, &FileRow::reveal);
        line->addWidget(reveal, 0, Qt::AlignVCenter);

        setContextMenuPolicy(Qt::CustomContextMenu);
        QVRowMenuKeys::install(*this);
        connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
            // popup returns at once, so the menu can't be a local object. WA_DeleteOnClose frees
            // it when it closes, and the row, as its parent, frees it if the row goes first.
            auto *menu = new QMenu(this);
            menu->setObjectName("qv-duplicates-file-menu");
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->addAction(tr("Preview"), this, &FileRow::quickLook);
            menu->addAction(tr("Show in Folder"), this, &FileRow::reveal);
            menu->addAction(tr("Copy path"), this, [this] {
                QClipboard *clipboard = QGuiApplication::clipboard();
                clipboard->clear();
                clipboard->setText(shownText(m_copy.path()));
            });
            menu->popup(mapToGlobal(at));
        });
        refresh();
    }

    // Looks the copy up by path, the key of the controller's selection. The label names what the
    // next click will do, so a selected copy reads "Deselect" and its name. The box is disabled
    // during a removal, so the choice can't be changed here while files move.
    void refresh()
    {
        const bool selected = m_duplicates.selected().contains(m_copy.path());
        const QString name = shownText(m_copy.name());
        m_check->setState(selected, false, false, (selected ? tr("Deselect ") : tr("Select ")) + name);
        m_check->setEnabled(m_duplicates.phase() != DuplicatesController::Phase::removing);
    }

private:
    void quickLook() { m_services.preview.toggle({QString::fromStdString(m_copy.path())}); }
    void reveal() { m_services.reveal(m_copy.path()); }

    DuplicatesController &m_duplicates;
    DuplicateCopy m_copy; // its path spelled where shown
    const DuplicatesPageServices &m_services;
    QVSelectionButton *m_check;
};

} // namespace

// Builds the header and leaves the rows to refresh. The keeper is read from m_group because the
// parameter has already been moved from, which relies on m_group being declared before m_keeper.
// services is held by reference and must outlive the card.
DuplicateGroupCard::DuplicateGroupCard(DuplicatesController &duplicates, DuplicateGroup group,
    const DuplicatesPageServices &services, std::function<void(const std::string &id)> toggleExpanded, QWidget *parent)
    : QVFilledPanel(ReferenceStyle::navFill(), 12, parent)
    , m_duplicates(duplicates)
    , m_group(std::move(group))
    , m_services(services)
    , m_keeper(m_group.suggestedKeep().path())
    , m_layout(new QVBoxLayout(this))
{
    setObjectName("qv-duplicates-group");
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    auto *header = new QVRowButton(this);
    header->setObjectName("qv-duplicates-group-header");
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    auto *icon = new QLabel(header);
    icon->setFixedSize(26, 26);
    icon->setPixmap(services.fileIcon(m_keeper).pixmap(26, 26));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString keeperName = shownText(fileName(m_keeper));
    QVElidedLabel *name = elidedLine(keeperName, QVStyle::systemFont(12, QFont::Medium), QVStyle::text(), header);
    name->setObjectName("qv-duplicates-group-name");
    texts->addWidget(name);
    const QString each = QString::number(m_group.files.size()) + QStringLiteral(" copies \u00b7 ")
        + services.formatBytes(std::max<std::int64_t>(m_group.size, 0)) + QStringLiteral(" each");
    texts->addWidget(plainLabel(each, QVStyle::systemFont(11), QVStyle::secondaryText(), header));
    row->addLayout(texts, 1);
    // Counts the space beyond one copy: three files of 5 MB show as 10 MB extra.
    const std::int64_t extra = m_group.size * (static_cast<std::int64_t>(m_group.files.size()) - 1);
    row->addWidget(plainLabel(services.formatBytes(std::max<std::int64_t>(extra, 0)) + QStringLiteral(" extra"),
        QVStyle::systemFont(12), QVStyle::secondaryText(), header));
    m_chevron = new QLabel(header); // holds the chevron icon, swapped on refresh
    m_chevron->setFixedSize(12, 12);
    row->addWidget(m_chevron);
    // findChildren sees just the children that exist now, so this loop has to follow the creation
    // of the icon, the texts and the chevron label.
    for (QWidget *child : header->findChildren<QWidget *>())
        header->addLabelWidget(child);
    header->setAccessibleName(keeperName);
    connect(header, &QAbstractButton::clicked, this, [this, toggleExpanded] { toggleExpanded(m_group.id); });
    m_layout->addWidget(header);
}

void DuplicateGroupCard::refresh(bool expanded)
{
    const auto &selected = m_duplicates.selected();
    const bool anySelected
        = std::ranges::any_of(m_group.files, [&](const DuplicateCopy &copy) { return selected.contains(copy.path()); });
    // A selected copy holds the group open whatever the page asks, so a file chosen for the Trash
    // isn't hidden in a closed card.
    const bool open = expanded || anySelected;
    // m_open starts false, so a card first refreshed as closed sees no change of state; the test
    // for a missing icon still gives it a chevron.
    if (open != m_open || !m_chevronIcon) {
        delete m_chevronIcon;
        m_chevronIcon = new QVIcon(open ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down"), 12, m_chevron);
        setTextColour(m_chevronIcon, QVStyle::secondaryText());
        // A child added to a parent that is already on screen stays hidden until it is shown.
        m_chevronIcon->show();
    }
    if (open != m_open) {
        m_open = open;
        delete m_rows;
        m_rows = nullptr;
        if (open)
            buildRows();
    }
    if (!m_rows)
        return;
    // FileRow has no Q_OBJECT, so Qt can't tell it from another QWidget and the object name has
    // to. The static_cast holds as long as no other kind of widget under m_rows gets this exact
    // name.
    for (QWidget *row : m_rows->findChildren<QWidget *>("qv-duplicates-file"))
        static_cast<FileRow *>(row)->refresh();
    if (auto *warning = m_rows->findChild<QWidget *>("qv-duplicates-every-copy"))
        warning->setVisible(m_duplicates.choosesEveryCopy(m_group));
}

// Runs when refresh opens the card. The warning's visibility and the rows' latest state are then
// set by the rest of that same refresh.
void DuplicateGroupCard::buildRows()
{
    m_rows = new QWidget(this);
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 4);
    rows->setSpacing(0);
    for (const DuplicateCopy &copy : m_group.files)
        rows->addWidget(new FileRow(m_duplicates, copy, copy.path() == m_keeper, m_services, m_rows));
    QLabel *warning = plainLabel(tr("Every copy is selected. Leave one unselected."), QVStyle::systemFont(11),
        ReferenceStyle::warningText(), m_rows);
    warning->setObjectName("qv-duplicates-every-copy");
    warning->setContentsMargins(18, 0, 0, 6);
    rows->addWidget(warning);
    m_layout->addWidget(m_rows);
}

} // namespace quarnvel
