/*
 * Builds the widgets that show a contact, distribution list, task, note or journal entry, loads
 * the item away from the GUI thread and starts its printing. A load passes through queueLoad: the
 * work function reads the item into plain values on the loading thread, and the function it
 * returns stores the item and fills the widgets on the GUI thread. Printing, pop-overs and
 * time-zone reloads start from that stored item, so they act on what was last shown and not on a
 * load still waiting. The constructors create their widgets before the first font call, because
 * the font methods use them at once.
 */
#include "ItemViewers.h"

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

namespace
{

QString loc(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

PSTPreferencesController *prefs()
{
    return PSTPreferencesController::sharedController();
}

QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Item texts come from a file. With QLabel's default format a subject such as "<b>x</b>" would
    // be taken for markup and lose its tags; plain text shows it as written.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void setFontSize(QWidget *w, double points, bool bold)
{
    // The size is set on a fresh copy of the application font, not on the widget's current one, so
    // repeated calls do not add up. The points are the final size and must be above zero.
    QFont f = QApplication::font();
    f.setPointSizeF(points);
    f.setBold(bold);
    w->setFont(f);
}

// A read-only text view that follows no links and loads nothing from outside the document.
QTextBrowser *textBrowser(QWidget *parent)
{
    auto *view = new QTextBrowser(parent);
    // With openLinks off, a click on a link does not make the view replace its document with the
    // link's target.
    view->setOpenLinks(false);
    view->setOpenExternalLinks(false);
    view->setFrameShape(QFrame::NoFrame);
    return view;
}

// A transient pop-over of `view`, deleted when it closes.
QFrame *newPopover(QWidget *view, const char *objectName)
{
    auto *popover = new QFrame(view, Qt::Popup);
    // Closing the pop-over destroys it and its children, so a plain pointer to it must not be used
    // after that.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setObjectName(QLatin1String(objectName));
    return popover;
}

// Shows `popover` beside `rect` of `view` on the side `edge`, or on the other side when it does
// not fit on the screen there.
void showPopover(QWidget *popover, QWidget *view, const QRect &rect, Qt::Edge edge)
{
    // The anchor is in global coordinates because a pop-over is a window of its own. Its size is
    // read below as it stands, so callers must resize the pop-over before they call this.
    const QRect anchor(view->mapToGlobal(rect.topLeft()), rect.size());
    QScreen *screen = view->screen() ? view->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(anchor.topLeft(), popover->size());
    popover->setGeometry(helpers::popoverGeometry(anchor, popover->size(), edge, available));
    popover->show();
}

// A pop-over with a bold title over a read-only text view (filled by the caller).
QTextBrowser *titledTextPopover(QWidget *view, const char *objectName, const QString &title, QFrame **popover)
{
    *popover = newPopover(view, objectName);
    // The heading and the text are children of the pop-over and are destroyed with it. The size
    // set at the end is a default that the caller may replace before showing it.
    auto *layout = new QVBoxLayout(*popover);
    auto *heading = plainLabel(*popover);
    heading->setObjectName(QStringLiteral("popoverTitle"));
    heading->setText(title);
    setFontSize(heading, 13, true);
    auto *text = textBrowser(*popover);
    text->setObjectName(QStringLiteral("popoverText"));
    layout->addWidget(heading);
    // The stretch of 1 gives the spare height to the text; the heading keeps its own.
    layout->addWidget(text, 1);
    (*popover)->resize(300, 200);
    return text;
}

// A small borderless button that shows only while the mouse is over its tracking view.
QToolButton *hoverButton(QWidget *parent, const char *objectName, QStyle::StandardPixmap icon, const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setAutoRaise(true);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(tip);
    // Starts hidden; the viewer's mouse tracking shows it. The parent must not be null, since its
    // style supplies the icon.
    button->hide();
    return button;
}

} // namespace

// ---- the common part ----

ItemViewerBase::ItemViewerBase(QWidget *parent)
    : QWidget(parent), m_queue(std::make_unique<platform::OperationQueue>(QStringLiteral("item viewer"), 1))
{
    // A child widget does not paint its own background by default; with this it fills it from the
    // palette that contentModeChanged sets.
    setAutoFillBackground(true);
    contentModeChanged();
    platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("com.veltrane.contentModeChanged"), nullptr,
        [this](const platform::Notification &) {
            // Goes through invokeMethod so that a notification posted on another thread is handled
            // on the viewer's thread; on the viewer's own thread the call is made directly. The
            // observer is registered under this viewer, which is how the destructor finds it
            // again.
            QMetaObject::invokeMethod(this, [this] { contentModeChanged(); });
        },
        this);
}

void ItemViewerBase::contentModeChanged()
{
    // Texts without a colour of their own take the palette's: they follow the appearance.
    setPalette(PSTPreferencesController::contentPalette());
}

ItemViewerBase::~ItemViewerBase()
{
    // The observer's function holds a bare pointer to this viewer, so it is taken out before
    // anything else is torn down.
    platform::NotificationCenter::defaultCenter().removeObserversOf(this);
    // Queued loads are dropped; one that is reading finishes on its thread, and its result finds
    // no viewer.
    m_queue->cancelAllOperations();
    m_queue.reset();
}

bool ItemViewerBase::attachedToMainWindow() const
{
    // window() is the nearest ancestor that is a window. A pop-over is one itself, so a viewer
    // inside it is tested against the pop-over and not against the window behind it.
    return HelperClass::isMainWindow(window());
}

// Cancellation is checked three times: before the work, after it, and on the GUI thread just
// before the result is applied. `work` may still be running when the viewer is destroyed, so it
// must use only captured values; the viewer's members may be touched in the function it returns.
void ItemViewerBase::queueLoad(bool cancelPrevious, std::function<Apply()> work)
{
    // Without cancelling, the new load simply joins the ones already queued, as the time-zone
    // reloads do.
    if (cancelPrevious)
        m_queue->cancelAllOperations();
    // The guard turns null when the viewer is destroyed. It is tested on the GUI thread, where
    // widgets are also destroyed, so the viewer cannot vanish between the test and apply().
    QPointer<ItemViewerBase> guard(this);
    m_queue->addOperation([guard, work](platform::Operation &op) {
        if (op.isCancelled())
            return;
        Apply apply = work();
        // Work that returns an empty function shows nothing, and loadShown is not emitted for it.
        if (!apply || op.isCancelled())
            return;
        // Keeps the operation alive after the work has ended, so that its cancelled state can
        // still be read when the queued call reaches the GUI thread.
        std::shared_ptr<platform::Operation> self = op.shared_from_this();
        // The application object is the context, not the viewer: it lives on the GUI thread and
        // outlasts the viewer, so the call can be posted even when the viewer is already gone.
        QMetaObject::invokeMethod(
            qApp,
            [guard, apply, self] {
                if (!guard || self->isCancelled())
                    return;
                apply();
                emit guard->loadShown();
            },
            Qt::QueuedConnection);
    });
}

void ItemViewerBase::startPrint(const QString &documentName, ItemPrintJob::PageBuilder build,
                                ItemPrintJob::PageDecorator decorate)
{
    // The builder and the decorator are moved into the job, so whatever they capture must stay
    // valid without the caller.
    ItemPrintJob *job = ItemPrintJob::start(this, std::move(build), std::move(decorate), documentName);
    emit printStarted(job);
}

// ---- contacts ----

ContactViewController::ContactViewController(QWidget *parent) : ItemViewerBase(parent)
{
    setObjectName(QStringLiteral("ContactViewController"));
    m_photo = new QLabel(this);
    m_photo->setFixedSize(80, 80);
    m_photo->setAlignment(Qt::AlignCenter);
    m_name = plainLabel(this);
    m_company1 = plainLabel(this);
    m_company2 = plainLabel(this);
    auto *header = new QHBoxLayout;
    auto *lines = new QVBoxLayout;
    lines->addWidget(m_name);
    lines->addWidget(m_company1);
    lines->addWidget(m_company2);
    lines->addStretch();
    header->addWidget(m_photo);
    header->addLayout(lines, 1);
    m_table = new MultiUseScrollTable(this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(m_table, 1);
    adjustFontSize();
    connect(prefs(), &PSTPreferencesController::fontIncreaseForContactChanged, this,
            &ContactViewController::adjustFontSize);
    // Dates shown in the rows depend on the time-zone setting, so the shown contact is read again.
    // Passing false leaves loads that are already queued in place.
    connect(prefs(), &PSTPreferencesController::timezone_conversionChanged, this, [this] {
        if (m_contact)
            loadNewContact(m_contact, false);
    });
}

// Works from the whole preference value, not from a change: with an increase of 2 the name and
// company lines are set to 16 points, however often this runs.
void ContactViewController::adjustFontSize()
{
    const double a = prefs()->fontIncreaseForContact();
    m_table->changeFontWithIncrement(a);
    setFontSize(m_name, 14 + a, true);
    setFontSize(m_company1, 14 + a, false);
    setFontSize(m_company2, 14 + a, false);
}

// A null contact also goes through the queue, so that clearing the viewer takes its turn among the
// other loads. m_contact changes together with the widgets, on the GUI thread.
void ContactViewController::loadNewContact(const PSTContact::Ptr &contact, bool cancelingPrevious)
{
    queueLoad(cancelingPrevious, [this, contact]() -> Apply {
        if (!contact)
            return [this] {
                m_contact.reset();
                m_photo->clear();
                m_name->clear();
                m_company1->clear();
                m_company2->clear();
                m_table->setTableData({});
            };
        ContactHeader header = contactHeader(*contact);
        QList<MultiUseRow> rows = contactTableRows(*contact);
        // The photo is read as a QImage, which may be used on a worker thread; it becomes a
        // QPixmap in the returned function, on the GUI thread.
        QImage photo = contact->contactPhoto();
        return [this, contact, header, rows, photo] {
            m_contact = contact;
            // The photo is fitted into the 80 by 80 label with its proportions kept: 400 by 200
            // becomes 80 by 40. A contact without a photo gets an empty pixmap, which removes the
            // previous one.
            m_photo->setPixmap(photo.isNull() ? QPixmap()
                                              : QPixmap::fromImage(photo.scaled(80, 80, Qt::KeepAspectRatio,
                                                                                Qt::SmoothTransformation)));
            m_name->setText(header.name);
            m_company1->setText(header.line1);
            m_company2->setText(header.line2);
            // A tool tip that looks like markup would be shown as rich text, so the contact's text
            // is escaped first and appears literally.
            if (header.toolTip) {
                m_photo->setToolTip(Qt::convertFromPlainText(*header.toolTip));
                m_name->setToolTip(Qt::convertFromPlainText(*header.toolTip));
            }
            m_table->setTableData(rows);
            adjustFontSize();
        };
    });
}

void ContactViewController::printContact()
{
    // The local pointer is captured by the job, so the print goes on with this contact even when
    // the viewer loads another one meanwhile.
    const PSTContact::Ptr contact = m_contact;
    if (!contact)
        return;
    // The photo is read with the page, on the job's thread.
    auto photo = std::make_shared<QImage>();
    // The builder stores the photo in the shared image and the decorator uses it afterwards, so
    // the builder must run first. The decorator is made inside the function for that reason: made
    // here, it would be given the still empty image.
    startPrint(
        contact->fullNameForView(),
        [contact, photo] {
            *photo = contact->contactPhoto();
            return contact->html();
        },
        [photo](QString &html, ItemPrintJob::PageImages &images) {
            ItemPrintJob::contactPhotoDecorator(*photo)(html, images);
        });
}

// ---- distribution lists ----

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
    // The address column stretches and so changes width by itself; only the name column counts as
    // sized by the user. The flag leaves out the resizing that fitNameColumn does.
    connect(m_members->header(), &QHeaderView::sectionResized, this, [this](int section) {
        if (section == 0 && !m_fittingNameColumn)
            m_nameColumnSized = true;
    });
    // Without mouse tracking, itemEntered would come only while a mouse button is held down.
    m_members->setMouseTracking(true);
    // Leave and resize events of the list area go to the viewport and not to the tree widget, so
    // the filter is installed there.
    m_members->viewport()->installEventFilter(this);
    connect(m_members, &QTreeWidget::itemEntered, this,
            [this](QTreeWidgetItem *item) { trackMemberRow(m_members->indexOfTopLevelItem(item)); });
    // Scrolling moves the rows under the button, so the tracked row is given up until the mouse
    // enters a row again.
    connect(m_members->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { trackMemberRow(-1); });
    // The button is a child of the viewport and in no layout; trackMemberRow places it in the
    // viewport's coordinates. As a child it also does not make the viewport get a leave event when
    // the mouse moves onto it.
    m_memberButton = hoverButton(m_members->viewport(), "memberButton", QStyle::SP_ArrowRight, QString());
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
    // A new font size changes the width the names need, so the column is fitted again.
    fitNameColumn();
}

// Gives the name column the width of its longest name or its header plus 16, but at most half the
// list, where that half counts as at least 120. In a 500 wide list, names of 180 give 196 and
// names of 300 give 250. Once the user has sized the column, it is left alone.
void DistListViewController::fitNameColumn()
{
    if (m_nameColumnSized)
        return;
    const QAbstractItemView *view = m_members; // the widths the rows' names need (public there)
    const int names = std::max(view->sizeHintForColumn(0), m_members->header()->sectionSizeHint(0));
    const int half = std::max(m_members->viewport()->width() / 2, 120);
    // resizeSection emits sectionResized before it returns; without the flag the first fit would
    // be taken for the user's own sizing and stop later ones.
    m_fittingNameColumn = true;
    m_members->header()->resizeSection(0, std::min(names + 16, half)); // a gap before the addresses
    m_fittingNameColumn = false;
}

void DistListViewController::loadNewList(const PSTDistList::Ptr &list)
{
    // The members are read on the loading thread, never on the GUI thread.
    queueLoad(true, [this, list]() -> Apply {
        // A null list gives empty values here, so the same function below clears the viewer and
        // the count reads 0.
        QList<PSTDistList::Member> members = list ? list->listMembers() : QList<PSTDistList::Member>();
        const QString name = list ? list->listName() : QString();
        const AttributedString notes = list ? list->attributedBody() : AttributedString();
        return [this, list, members, name, notes] {
            // List, members and notes are replaced together. The tree's rows are added in the
            // order of m_memberList, so a row number is also an index into it; sorting the tree
            // would break showDetailForMember.
            m_list = list;
            m_memberList = members;
            m_notes = notes;
            m_name->setText(name);
            m_count->setText(
                platform::format(QStringLiteral("%ld %@"), {qlonglong(members.size()), loc("members")}));
            // The button is hidden and the tracked row dropped before the rows go, so that neither
            // refers to a row of the old list.
            trackMemberRow(-1);
            m_members->clear();
            const QIcon person(QPixmap::fromImage(personIcon(32))), group(QPixmap::fromImage(groupIcon(32)));
            for (const PSTDistList::Member &m : members) {
                auto *row = new QTreeWidgetItem(m_members, {m.display, m.address});
                row->setIcon(0, m.kind == PSTDistList::Member::NestedList ? group : person);
            }
            fitNameColumn();
        };
    });
}

// Puts the arrow button at the right end of a row, or hides it for -1 or any row that does not
// exist, for which topLevelItem returns null.
void DistListViewController::trackMemberRow(int row)
{
    QTreeWidgetItem *item = m_members->topLevelItem(row);
    m_trackedRow = item ? row : -1;
    if (!item) {
        m_memberButton->hide();
        return;
    }
    const QRect rect = m_members->visualItemRect(item);
    // The button is a square of the row's height: in a viewport 400 wide, a row 20 high gets a 20
    // by 20 button at x 380.
    const QSize size(rect.height(), rect.height());
    m_memberButton->setGeometry(QRect(QPoint(m_members->viewport()->width() - size.width(), rect.top()), size));
    m_memberButton->show();
    m_memberButton->raise();
}

void DistListViewController::trackMouseEntered()
{
    // While the notes are open the button stays hidden, so they cannot be opened a second time
    // with it.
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

// Moving onto a child widget sends no leave event to the viewer, so the information button stays
// visible while the mouse is on its way to it.
void DistListViewController::leaveEvent(QEvent *event)
{
    ItemViewerBase::leaveEvent(event);
    trackMouseExited();
}

// Watches the list's viewport and the notes pop-over. The events are passed on to the base class
// after that, so their normal handling goes on.
bool DistListViewController::eventFilter(QObject *watched, QEvent *event)
{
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
    text->setHtml(m_notes.withFontIncrement(3).toHtml());
    // Replaces the default 300 by 200; it has to come before showPopover, which places the
    // pop-over by its size.
    popover->resize(360, 260);
    m_notesPopover = popover;
    // The information button goes away with the pop-over (eventFilter).
    popover->installEventFilter(this);
    showPopover(popover, m_name, m_name->rect(), Qt::RightEdge);
    return popover;
}

// Opens a pop-over for one member: a viewer of its own for a contact or a nested list, a short
// text for other kinds. Returns null when the row does not exist, as for a tracked row of -1, or
// when the member's file is not open.
QWidget *DistListViewController::showDetailForMember(int row)
{
    if (row < 0 || row >= m_memberList.size())
        return nullptr;
    const PSTDistList::Member member = m_memberList.at(row);
    QFrame *popover = newPopover(this, "memberPopover");
    auto *layout = new QVBoxLayout(popover);
    if (member.kind == PSTDistList::Member::Contact || member.kind == PSTDistList::Member::NestedList) {
        // The lookup gets a bare pointer without a length, so the identifier must be exactly 16
        // bytes; any other length counts as no file.
        PSTFile::Ptr file = member.uid.size() == 16
                                ? FolderTreeContent::shared().existingHandleForProviderId(
                                      reinterpret_cast<const uint8_t *>(member.uid.constData()))
                                : nullptr;
        PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
        if (!handle || !handle->pstRef()) {
            // This pop-over was not shown, so it will not be deleted by closing and has to be
            // deleted here; its layout goes with it.
            delete popover;
            return nullptr;
        }
        // The loading function captures this shared pointer, so the file's handler stays alive
        // until the contact or list has been opened.
        const std::shared_ptr<pst_handler> pst = handle->pstRef();
        const uint32_t nid = member.nid;
        if (member.kind == PSTDistList::Member::Contact) {
            // The pop-over's viewer has a loading thread of its own: opening it cancels nothing
            // of this viewer or of the main window.
            auto *viewer = new ContactViewController(popover);
            layout->addWidget(viewer);
            popover->resize(500, 500);
            // The load has two steps: this one opens the contact by its number off the GUI thread,
            // and its result calls loadNewContact, which queues the reading of the fields. The
            // inner viewer therefore emits loadShown for the first step before the contact is
            // visible.
            viewer->queueLoad(true, [viewer, pst, nid]() -> Apply {
                PSTContact::Ptr contact = PSTContact::initWithHandle(pst, nid);
                return [viewer, contact] { viewer->loadNewContact(contact); };
            });
        } else {
            auto *viewer = new DistListViewController(popover);
            layout->addWidget(viewer);
            popover->resize(600, 500);
            // The same two steps as for a contact. The nested list gets a full viewer, so its own
            // members can be opened from there in turn.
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
    const QRect anchor = m_members->visualItemRect(m_members->topLevelItem(row));
    // The anchor is the first 80 pixels of the row, not its whole width, so the pop-over stands
    // near the name.
    showPopover(popover, m_members->viewport(), QRect(anchor.topLeft(), QSize(80, anchor.height())), Qt::LeftEdge);
    return popover;
}

void DistListViewController::printList()
{
    const PSTDistList::Ptr list = m_list;
    if (!list)
        return;
    // The list's page is built from the captured pointer, so loading another list does not change
    // a print already started.
    startPrint(
        list->listName(), [list] { return list->html(); }, ItemPrintJob::memberIconsDecorator());
}

// ---- tasks ----

TaskViewController::TaskViewController(QWidget *parent) : ItemViewerBase(parent)
{
    setObjectName(QStringLiteral("TaskViewController"));
    m_subject = plainLabel(this);
    m_check = plainLabel(this);
    m_pie = new PercentagePie(this);
    m_pie->setFixedSize(32, 32);
    m_table = new MultiUseScrollTable(this);
    auto *header = new QHBoxLayout;
    header->addWidget(m_check);
    header->addWidget(m_subject, 1);
    header->addWidget(m_pie);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(m_table, 1);
    applyFont();
    connect(prefs(), &PSTPreferencesController::fontIncreaseForTaskChanged, this,
            &TaskViewController::applyFont);
    // As for contacts, the shown task is read again because its dates follow the time-zone
    // setting, without cancelling queued loads.
    connect(prefs(), &PSTPreferencesController::timezone_conversionChanged, this, [this] {
        if (m_task)
            loadTask(m_task, false);
    });
}

void TaskViewController::applyFont()
{
    const double a = prefs()->fontIncreaseForTask();
    m_table->changeFontWithIncrement(a);
    setFontSize(m_subject, 14 + a, true);
}

// Everything is read on the loading thread and shown in one step. A null task gives no rows, an
// empty subject and 0 percent, so the same path also clears the viewer.
void TaskViewController::loadTask(const PSTTask::Ptr &task, bool cancelPrevious)
{
    queueLoad(cancelPrevious, [this, task]() -> Apply {
        QList<MultiUseRow> rows = task ? taskTableRows(*task) : QList<MultiUseRow>();
        const QString subject = task ? task->subject() : QString();
        const double percentage = task ? task->percentage() : 0;
        // The check mark depends on the status alone: status 2 shows it, whatever the percentage
        // is, and other values or a null task leave it empty.
        const bool complete = task && task->status() == 2;
        return [=, this] {
            m_task = task;
            m_subject->setText(subject);
            m_pie->setPercentage(percentage);
            m_check->setText(complete ? QStringLiteral("\u2713") : QString());
            m_table->setTableData(rows);
            applyFont();
        };
    });
}

void TaskViewController::printTask()
{
    // The job captures its own pointer to the task; without a loaded task nothing is printed.
    if (const PSTTask::Ptr task = m_task)
        startPrint(task->subject(), [task] { return task->html(); });
}

// ---- notes ----

NoteViewController::NoteViewController(QWidget *parent) : ItemViewerBase(parent)
{
    setObjectName(QStringLiteral("NoteViewController"));
    m_icon = new QLabel(this);
    m_icon->setFixedSize(32, 32);
    m_subject = plainLabel(this);
    m_cDate = plainLabel(this);
    m_mDate = plainLabel(this);
    m_text = textBrowser(this);
    m_showMore = hoverButton(this, "showMoreButton", QStyle::SP_FileDialogDetailedView, loc("Show categories"));
    connect(m_showMore, &QToolButton::clicked, this, [this] { showCategories(m_showMore); });
    auto *header = new QHBoxLayout;
    auto *lines = new QVBoxLayout;
    lines->addWidget(m_subject);
    lines->addWidget(m_cDate);
    lines->addWidget(m_mDate);
    header->addWidget(m_icon, 0, Qt::AlignTop);
    header->addLayout(lines, 1);
    header->addWidget(m_showMore, 0, Qt::AlignTop);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(m_text, 1);
    adjustFontSize();
    connect(prefs(), &PSTPreferencesController::fontIncreaseForNoteChanged, this,
            &NoteViewController::adjustFontSize);
    connect(prefs(), &PSTPreferencesController::timezone_conversionChanged, this, [this] {
        if (m_note)
            loadNote(m_note, false);
    });
}

void NoteViewController::adjustFontSize()
{
    const double a = prefs()->fontIncreaseForNote();
    // The subject is 14 points plus the increase and the dates 12 plus the increase: an increase
    // of 2 gives 16 and 14.
    setFontSize(m_subject, 14 + a, true);
    setFontSize(m_cDate, 12 + a, false);
    setFontSize(m_mDate, 12 + a, false);
    // The text grows by the difference only: what was applied before stays applied.
    setFontSize(m_text, 14 + a, false);
    m_accumulatedFontIncrease = a;
}

void NoteViewController::loadNote(const PSTNote::Ptr &note, bool cancelPrevious)
{
    queueLoad(cancelPrevious, [this, note]() -> Apply {
        const QString subject = note ? note->noteSubject() : QString();
        const QString created =
            note ? noteDateLine(QStringLiteral("Created on: "), note->noteCreation()) : QString();
        const QString modified =
            note ? noteDateLine(QStringLiteral("Modified on: "), note->noteModification()) : QString();
        const QString text = note ? note->noteText() : QString();
        // The note's own colour: white for 4, yellow for 3 and any number it does not name.
        const QColor color = note ? note->noteColor() : QColor(Qt::white);
        // Read here and kept in m_categories, so that opening the categories pop-over later does
        // not have to read the item on the GUI thread.
        const QStringList categories = note ? note->categories() : QStringList();
        return [=, this] {
            m_note = note;
            m_categories = categories;
            m_subject->setText(subject);
            m_cDate->setText(created);
            m_mDate->setText(modified);
            // Set as plain text, so markup typed into a note appears as characters and is not
            // interpreted.
            m_text->setPlainText(text);
            m_icon->setPixmap(QPixmap::fromImage(noteIcon(color, 32)));
            adjustFontSize();
        };
    });
}

// Lists the categories stored by the last load, one per line, or a message when there are none.
// `sender` is the widget to open beside and may be null.
QWidget *NoteViewController::showCategories(QWidget *sender)
{
    QFrame *popover = nullptr;
    QTextBrowser *text = titledTextPopover(this, "categoriesPopover", loc("Categories"), &popover);
    QString lines;
    for (const QString &category : m_categories)
        lines += platform::format(QStringLiteral("%@\n"), {category});
    text->setPlainText(m_categories.isEmpty() ? loc("No categories assigned to this note.") : lines);
    setFontSize(text, 13, false);
    QWidget *anchor = sender ? sender : this;
    // Without a sender the anchor is an empty rectangle at the viewer's top left corner.
    showPopover(popover, anchor, sender ? sender->rect() : QRect(), Qt::RightEdge);
    return popover;
}

void NoteViewController::trackMouseEntered()
{
    m_showMore->show();
}

void NoteViewController::trackMouseExited()
{
    m_showMore->hide();
}

void NoteViewController::enterEvent(QEnterEvent *event)
{
    ItemViewerBase::enterEvent(event);
    trackMouseEntered();
}

void NoteViewController::leaveEvent(QEvent *event)
{
    ItemViewerBase::leaveEvent(event);
    trackMouseExited();
}

void NoteViewController::printNote()
{
    // The job holds the note itself, so the print is not affected by a later load.
    if (const PSTNote::Ptr note = m_note)
        startPrint(note->noteSubject(), [note] { return note->html(); });
}

// ---- journal entries ----

JournalViewController::JournalViewController(QWidget *parent) : ItemViewerBase(parent)
{
    setObjectName(QStringLiteral("JournalViewController"));
    m_icon = new QLabel(this);
    m_icon->setFixedSize(32, 32);
    m_subject = plainLabel(this);
    m_date = plainLabel(this);
    m_duration = plainLabel(this);
    m_table = new MultiUseScrollTable(this);
    m_notes = textBrowser(this);
    m_notes->document()->setDocumentMargin(10);
    m_attachments = new AttachmentsButton(this);
    m_attachments->setObjectName(QStringLiteral("journalAttachments"));
    m_attachments->setText(loc("Attachments"));
    m_attachments->hide();
    auto *header = new QHBoxLayout;
    auto *lines = new QVBoxLayout;
    lines->addWidget(m_subject);
    lines->addWidget(m_date);
    lines->addWidget(m_duration);
    header->addWidget(m_icon, 0, Qt::AlignTop);
    header->addLayout(lines, 1);
    header->addWidget(m_attachments, 0, Qt::AlignTop);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(m_table);
    // The notes take the spare height; the table above them has no stretch.
    layout->addWidget(m_notes, 1);
    adjustFont();
    connect(prefs(), &PSTPreferencesController::fontIncreaseForJournalChanged, this,
            &JournalViewController::adjustFont);
    connect(prefs(), &PSTPreferencesController::timezone_conversionChanged, this, [this] {
        if (m_journal)
            loadJournalEntry(m_journal, false);
    });
}

// The labels and the table get the full increase, but the notes carry font sizes from the item, so
// they get only the difference from what was applied before. Going from 2 to 5 adds 3 points to
// the notes; calling this again with 5 adds 0.
void JournalViewController::adjustFont()
{
    const double c = prefs()->fontIncreaseForJournal();
    setFontSize(m_subject, 14 + c, true);
    setFontSize(m_date, 12 + c, false);
    setFontSize(m_duration, 12 + c, false);
    // The notes keep their own sizes: they grow by the change only.
    helpers::changeFontSize(m_notes, c - m_accumulatedFontIncrease);
    m_accumulatedFontIncrease = c;
    m_table->changeFontWithIncrement(c);
}

void JournalViewController::loadJournalEntry(const PSTJournal::Ptr &entry, bool cancelPrevious)
{
    queueLoad(cancelPrevious, [this, entry]() -> Apply {
        const QString subject = entry ? entry->subject() : QString();
        const QString date = entry ? journalDateLine(*entry) : QString();
        const QString duration =
            entry ? platform::format(loc("Duration: %@"), {entry->durationString()}) : QString();
        const QImage icon = entry ? entry->iconImage() : QImage();
        const AttributedString note = entry ? entry->rtfNote() : AttributedString();
        // The note is read before the rows because the rows need to know whether there are notes.
        QList<MultiUseRow> rows = entry ? journalTableRows(*entry, !note.isEmpty()) : QList<MultiUseRow>();
        const QString notes = note.toHtml();
        // The entry's message as the attachments button reads it (its own copies, on its worker).
        PSTMessageFull::Ptr message;
        // An entry without a file has no message; the null pointer then tells the attachments
        // button that there are none.
        if (entry && entry->itemPstFile())
            message = PSTMessageFull::initWithPSTMessage(
                PSTMessage::initWithPSTFile(entry->itemPstFile(), entry->nid(), entry->itemPnid()));
        return [=, this] {
            m_journal = entry;
            m_subject->setText(subject);
            m_date->setText(date);
            m_duration->setText(duration);
            // An entry without an icon clears the previous one; other icons are fitted into 32 by
            // 32 with their proportions kept.
            m_icon->setPixmap(icon.isNull() ? QPixmap()
                                            : QPixmap::fromImage(icon.scaled(32, 32, Qt::KeepAspectRatio,
                                                                             Qt::SmoothTransformation)));
            m_table->setTableData(rows);
            m_notes->setHtml(notes);
            // setHtml has just brought back the item's own font sizes, so the increase starts
            // anew. With a preference of 2 the notes grow by 5 points, the preference plus a fixed
            // 3, and 2 is recorded; adjustFont below then adds 2 - 2 = 0 to them. Recording a
            // different value would make it change them twice.
            m_accumulatedFontIncrease = prefs()->fontIncreaseForJournal();
            helpers::changeFontSize(m_notes, m_accumulatedFontIncrease + 3);
            adjustFont();
            m_attachments->loadAttachmentsOf(message, message && message->totalAttachmentCount() > 0);
        };
    });
}

void JournalViewController::printJournalEntry()
{
    const PSTJournal::Ptr entry = m_journal;
    if (!entry)
        return;
    // The page lists the file names of the attachments the button holds, in its order.
    QVariantList names;
    // The names are collected here because the button is a widget and belongs to the GUI thread;
    // the job gets a copy of the list. Attachments without an address are left out.
    for (const QVariant &attachment : m_attachments->attachments()) {
        const QUrl url = attachment.toMap().value(QStringLiteral("url")).toUrl();
        if (!url.isEmpty())
            names << url.fileName();
    }
    startPrint(entry->subject(), [entry, names] { return entry->htmlWithAttachmentList(names); });
}

} // namespace itemviewers
