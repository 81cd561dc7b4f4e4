// DistListViewController.cpp: the viewer of distribution lists. See DistListViewController.h.
#include "DistListViewController.h"
#include "ContactViewController.h"
#include "ItemViewerSupport.h"

#include "AddressBookPerson.h"
#include "AttachmentsButton.h"
#include "FolderTreeContent.h"
#include "HelperClass.h"
#include "ItemImages.h"
#include "ItemPrinting.h"
#include "ItemTableRows.h"
#include "LocalizedStrings.h"
#include "MultiUseScrollTable.h"
#include "TextViewLayout.h"
#include "NotificationCenter.h"
#include "PSTFileHandle.h"
#include "PSTMessageFull.h"
#include "PSTPreferencesController.h"
#include "SystemLook.h"
#include "PercentagePie.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace itemviewers
{

// Shows a distribution list as a name, a member count and a two-column table, with pop-overs for
// the notes and for single members. A load reads the list in a function given to queueLoad, then
// fills the fields and the table together in the function that one returns. Row numbers tie the
// parts together: a row of the table is the same index in m_memberList, and m_trackedRow holds the
// row whose member button is showing. Mouse, scroll and resize events arrive through signals and
// the event filter, and move or hide the buttons and refit the name column.
DistListViewController::DistListViewController(QWidget *parent) : ItemViewerBase(parent)
{
    setObjectName(QStringLiteral("DistListViewController"));
    m_name = plainLabel(this);
    m_count = plainLabel(this);
    QPalette grey = m_count->palette();
    grey.setColor(QPalette::WindowText, QColor::fromRgbF(0.5, 0.5, 0.5));
    m_count->setPalette(grey);
    m_info = hoverButton(this, "infoButton", QStyle::SP_MessageBoxInformation, loc("Notes_title"));
    connect(m_info, &QToolButton::clicked, this, [this] { showNotes(); });
    m_members = new QTreeWidget(this);
    m_members->setRootIsDecorated(false);
    m_members->setColumnCount(2);
    m_members->setHeaderLabels({loc("Name"), loc("Address")});
    m_members->header()->setStretchLastSection(true);
    // The header emits this signal for a drag by the user and also for the resize made in
    // fitNameColumn. The m_fittingNameColumn flag tells them apart, so that fitting does not count
    // as the user's choice and stop later fits.
    connect(m_members->header(), &QHeaderView::sectionResized, this, [this](int section) {
        if (section == 0 && !m_fittingNameColumn)
            m_nameColumnSized = true;
    });
    // Without mouse tracking, itemEntered is emitted only while a mouse button is held down.
    m_members->setMouseTracking(true);
    // The filter goes on the viewport, not the tree, because the viewport is the widget that
    // covers the rows and gets their Leave and Resize events.
    m_members->viewport()->installEventFilter(this);
    connect(m_members, &QTreeWidget::itemEntered, this,
            [this](QTreeWidgetItem *item) { trackMemberRow(m_members->indexOfTopLevelItem(item)); });
    // Scrolling moves the rows but not the button, which would then sit beside a different member;
    // it is hidden until the mouse enters a row again.
    connect(m_members->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { trackMemberRow(-1); });
    // A child of the viewport, so the rectangles from visualItemRect can be used for its geometry
    // without conversion.
    m_memberButton = hoverButton(m_members->viewport(), "memberButton", QStyle::SP_ArrowRight, QString());
    // The row is read at the time of the click, so one connection serves whichever row the button
    // is on.
    connect(m_memberButton, &QToolButton::clicked, this, [this] { showDetailForMember(m_trackedRow); });
    connect(m_members, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { showDetailForMember(m_members->indexOfTopLevelItem(item)); });
    auto *nameLine = new QHBoxLayout;
    nameLine->addWidget(m_name);
    nameLine->addWidget(m_info);
    nameLine->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(nameLine);
    layout->addWidget(m_count);
    layout->addWidget(m_members, 1);
    adjustFontSize();
    connect(prefs(), &PSTPreferencesController::fontIncreaseForDistListChanged, this,
            &DistListViewController::adjustFontSize);
}

void DistListViewController::adjustFontSize()
{
    const double x = prefs()->fontIncreaseForDistList();
    setFontSize(m_name, 16 + x, true);
    setFontSize(m_count, 12 + x, false);
    setFontSize(m_members, 12 + x, false);
    // Last, because the width the names need depends on the font just set.
    fitNameColumn();
}

void DistListViewController::fitNameColumn()
{
    // Once the user has sized the column, it keeps that width for the life of the viewer, also
    // when another list is loaded.
    if (m_nameColumnSized)
        return;
    const QAbstractItemView *view = m_members; // the widths the rows' names need (public there)
    const int names = std::max(view->sizeHintForColumn(0), m_members->header()->sectionSizeHint(0));
    // Half the table, but at least 120: a viewport 600 wide gives 300, one 200 wide gives 120
    // instead of 100.
    const int half = std::max(m_members->viewport()->width() / 2, 120);
    m_fittingNameColumn = true;
    // With a limit of 300, names needing 180 give a column of 196, and names needing 400 are cut
    // to 300. The header's own hint was counted in, so the title fits an empty list too, within
    // the same limit.
    m_members->header()->resizeSection(0, std::min(names + 16, half)); // a gap before the addresses
    m_fittingNameColumn = false;
}

void DistListViewController::loadNewList(const PSTDistList::Ptr &list)
{
    // The members are read on the loading thread, never on the GUI thread.
    queueLoad(true, [this, list]() -> Apply {
        // A null list is accepted and gives no members, an empty name and empty notes, so applying
        // it clears the viewer and shows a count of 0.
        QList<PSTDistList::Member> members = list ? list->listMembers() : QList<PSTDistList::Member>();
        const QString name = list ? list->listName() : QString();
        const AttributedString notes = list ? list->attributedBody() : AttributedString();
        return [this, list, members, name, notes] {
            m_list = list;
            // Set in the same step as the rows below and in the same order, since
            // showDetailForMember uses a row number as an index into this list.
            m_memberList = members;
            m_notes = notes;
            m_name->setText(name);
            m_count->setText(
                platform::format(QStringLiteral("%ld %@"), {qlonglong(members.size()), loc("members")}));
            // Done before the rows go, so that the button and m_trackedRow do not carry over to a
            // row of the new list.
            trackMemberRow(-1);
            m_members->clear();
            // The pixmaps are made in this step because they belong to the GUI thread; one icon of
            // each kind is shared by the rows.
            const QIcon person(QPixmap::fromImage(personIcon(32))), group(QPixmap::fromImage(groupIcon(32)));
            for (const PSTDistList::Member &m : members) {
                auto *row = new QTreeWidgetItem(m_members, {m.display, m.address});
                // Only nested lists get the group icon; other kinds, including entries without
                // further details, get the person.
                row->setIcon(0, m.kind == PSTDistList::Member::NestedList ? group : person);
            }
            fitNameColumn();
        };
    });
}

void DistListViewController::trackMemberRow(int row)
{
    // topLevelItem gives null for an index out of range, so -1 and a row past the end both end up
    // as "no row".
    QTreeWidgetItem *item = m_members->topLevelItem(row);
    m_trackedRow = item ? row : -1;
    if (!item) {
        m_memberButton->hide();
        return;
    }
    const QRect rect = m_members->visualItemRect(item);
    const QSize size(rect.height(), rect.height());
    // A square as high as the row, against the right edge: with a row 20 high in a viewport 400
    // wide, the button is 20 x 20 at x = 380.
    m_memberButton->setGeometry(
        QRect(QPoint(m_members->viewport()->width() - size.width(), rect.top()), size));
    m_memberButton->show();
    m_memberButton->raise();
}

void DistListViewController::trackMouseEntered()
{
    // m_notesPopover is a QPointer that turns null when the pop-over is destroyed, so the first
    // test covers both a pop-over not yet opened and one already deleted.
    m_info->setVisible(!m_notesPopover || !m_notesPopover->isVisible());
}

void DistListViewController::trackMouseExited()
{
    m_info->hide();
}

void DistListViewController::enterEvent(QEnterEvent *event)
{
    ItemViewerBase::enterEvent(event);
    trackMouseEntered();
}

void DistListViewController::leaveEvent(QEvent *event)
{
    ItemViewerBase::leaveEvent(event);
    trackMouseExited();
}

bool DistListViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The events are only observed: each is still passed to the base class below, so the viewport
    // and the pop-over handle them as usual.
    if (watched == m_members->viewport() && event->type() == QEvent::Leave)
        trackMemberRow(-1);
    else if (watched == m_members->viewport() && event->type() == QEvent::Resize)
        fitNameColumn();
    else if (watched == m_notesPopover && event->type() == QEvent::Hide)
        m_info->hide();
    return ItemViewerBase::eventFilter(watched, event);
}

QWidget *DistListViewController::showNotes()
{
    if (!m_list)
        return nullptr;
    QFrame *popover = nullptr;
    QTextBrowser *text = titledTextPopover(this, "notesPopover", loc("Notes_title"), &popover);
    text->setHtml(
        helpers::readableText(m_notes.withFontIncrement(3), text->palette(), QPalette::Base).toHtml());
    popover->resize(360, 260);
    // Remembered before it is shown, because trackMouseEntered and the event filter recognise the
    // notes pop-over by this pointer.
    m_notesPopover = popover;
    // The information button goes away with the pop-over (eventFilter).
    popover->installEventFilter(this);
    showPopover(popover, m_name, m_name->rect(), Qt::RightEdge);
    return popover;
}

QWidget *DistListViewController::showDetailForMember(int row)
{
    // Also covers -1, which m_trackedRow and indexOfTopLevelItem use for "no row".
    if (row < 0 || row >= m_memberList.size())
        return nullptr;
    const PSTDistList::Member member = m_memberList.at(row);
    QFrame *popover = newPopover(this, "memberPopover");
    auto *layout = new QVBoxLayout(popover);
    if (member.kind == PSTDistList::Member::Contact || member.kind == PSTDistList::Member::NestedList) {
        // The lookup takes a bare pointer without a length, so the id must be exactly 16 bytes.
        // Any other size counts as a file that is not open and ends in the null return below.
        PSTFile::Ptr file = member.uid.size() == 16
                                ? FolderTreeContent::shared().existingHandleForProviderId(
                                      reinterpret_cast<const uint8_t *>(member.uid.constData()))
                                : nullptr;
        PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
        if (!handle || !handle->pstRef()) {
            // The pop-over has not been shown yet and nothing else refers to it, so it is deleted
            // at once instead of staying behind as a hidden child of this viewer.
            delete popover;
            return nullptr;
        }
        // The functions queued below capture this shared pointer by value, which keeps the handler
        // alive until they have run, even if the file is closed meanwhile.
        const std::shared_ptr<pst_handler> pst = handle->pstRef();
        const uint32_t nid = member.nid;
        if (member.kind == PSTDistList::Member::Contact) {
            // The pop-over's viewer has a loading thread of its own: opening it cancels nothing
            // of this viewer or of the main window.
            auto *viewer = new ContactViewController(popover);
            layout->addWidget(viewer);
            popover->resize(500, 500);
            // Opening takes two loads on the new viewer: this one finds the contact by its nid,
            // and its result calls loadNewContact, which queues the reading of the header, rows
            // and photo.
            viewer->queueLoad(true, [viewer, pst, nid]() -> Apply {
                PSTContact::Ptr contact = PSTContact::initWithHandle(pst, nid);
                return [viewer, contact] { viewer->loadNewContact(contact); };
            });
        } else {
            // A nested list gets a complete viewer of this same class, so its own members can be
            // opened from there in turn.
            auto *viewer = new DistListViewController(popover);
            layout->addWidget(viewer);
            popover->resize(600, 500);
            viewer->queueLoad(true, [viewer, pst, nid]() -> Apply {
                PSTDistList::Ptr list = PSTDistList::initWithHandle(pst, nid);
                return [viewer, list] { viewer->loadNewList(list); };
            });
        }
    } else {
        auto *text = plainLabel(popover);
        text->setText(loc("This entry has no further\ninformation"));
        layout->addWidget(text);
    }
    // The row exists in the table because the index was checked against m_memberList, which is
    // filled together with it. The anchor is just the first 80 pixels of the row, which keeps the
    // pop-over near the start of the name however wide the table is.
    const QRect anchor = m_members->visualItemRect(m_members->topLevelItem(row));
    showPopover(popover, m_members->viewport(), QRect(anchor.topLeft(), QSize(80, anchor.height())),
                Qt::LeftEdge);
    return popover;
}

void DistListViewController::printList()
{
    // The print functions hold this copy, so loading another list meanwhile does not change what
    // is printed. The title is read right here, the page's HTML when the job asks for it.
    const PSTDistList::Ptr list = m_list;
    if (!list)
        return;
    startPrint(
        list->listName(), [list] { return list->html(); }, ItemPrintJob::memberIconsDecorator());
}

} // namespace itemviewers
