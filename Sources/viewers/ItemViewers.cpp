#include "ItemViewers.h"

#include "FolderTreeContent.h"
#include "ItemImages.h"
#include "ItemPrinting.h"
#include "ItemTableRows.h"
#include "LocalizedStrings.h"
#include "MultiUseScrollTable.h"
#include "PSTFileHandle.h"
#include "PSTPreferencesController.h"
#include "PercentagePie.h"

#include <QTextDocument>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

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
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void setFontSize(QWidget *w, double points, bool bold)
{
    QFont f = QApplication::font();
    f.setPointSizeF(points);
    f.setBold(bold);
    w->setFont(f);
}

// A read-only text view that follows no links and loads nothing from outside the document.
QTextBrowser *textBrowser(QWidget *parent)
{
    auto *view = new QTextBrowser(parent);
    view->setOpenLinks(false);
    view->setOpenExternalLinks(false);
    view->setFrameShape(QFrame::NoFrame);
    return view;
}

} // namespace

// ---- the common part ----

ItemViewerBase::ItemViewerBase(QWidget *parent)
    : QWidget(parent), m_queue(std::make_unique<platform::OperationQueue>(QStringLiteral("item viewer"), 1))
{
    setPalette(PSTPreferencesController::contentPalette());
    setAutoFillBackground(true);
}

ItemViewerBase::~ItemViewerBase()
{
    // Queued loads are dropped; one that is reading finishes on its thread, and its result finds
    // no viewer.
    m_queue->cancelAllOperations();
    m_queue.reset();
}

bool ItemViewerBase::attachedToMainWindow() const
{
    const QWidget *w = window();
    return w && w->inherits("PSTStrellMainWindow");
}

void ItemViewerBase::queueLoad(bool cancelPrevious, std::function<Apply()> work)
{
    if (cancelPrevious)
        m_queue->cancelAllOperations();
    QPointer<ItemViewerBase> guard(this);
    m_queue->addOperation([guard, work](platform::Operation &op) {
        if (op.isCancelled())
            return;
        Apply apply = work();
        if (!apply || op.isCancelled())
            return;
        std::shared_ptr<platform::Operation> self = op.shared_from_this();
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

void ItemViewerBase::startPrint(std::function<QString()> build,
                                std::function<void(QString &, QTextDocument &)> decorate)
{
    ItemPrintJob *job = ItemPrintJob::start(this, std::move(build), std::move(decorate));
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
    connect(prefs(), &PSTPreferencesController::timezone_conversionChanged, this, [this] {
        if (m_contact)
            loadNewContact(m_contact, false);
    });
}

void ContactViewController::adjustFontSize()
{
    const double a = prefs()->fontIncreaseForContact();
    m_table->changeFontWithIncrement(a);
    setFontSize(m_name, 14 + a, true);
    setFontSize(m_company1, 14 + a, false);
    setFontSize(m_company2, 14 + a, false);
}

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
        QImage photo = contact->contactPhoto();
        return [this, contact, header, rows, photo] {
            m_contact = contact;
            m_photo->setPixmap(photo.isNull() ? QPixmap()
                                              : QPixmap::fromImage(photo.scaled(80, 80, Qt::KeepAspectRatio,
                                                                                Qt::SmoothTransformation)));
            m_name->setText(header.name);
            m_company1->setText(header.line1);
            m_company2->setText(header.line2);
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
    const PSTContact::Ptr contact = m_contact;
    if (!contact)
        return;
    // The photo is read with the page, on the job's thread.
    auto photo = std::make_shared<QImage>();
    startPrint(
        [contact, photo] {
            *photo = contact->contactPhoto();
            return contact->html();
        },
        [photo](QString &html, QTextDocument &doc) {
            ItemPrintJob::contactPhotoDecorator (*photo)(html, doc);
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
    m_members = new QTreeWidget(this);
    m_members->setRootIsDecorated(false);
    m_members->setColumnCount(2);
    m_members->setHeaderLabels({loc("Name"), loc("Address")});
    m_members->header()->setStretchLastSection(true);
    connect(m_members, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { showDetailForMember(m_members->indexOfTopLevelItem(item)); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_name);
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
}

void DistListViewController::loadNewList(const PSTDistList::Ptr &list)
{
    // The members are read on the loading thread, never on the GUI thread.
    queueLoad(true, [this, list]() -> Apply {
        QList<PSTDistList::Member> members = list ? list->listMembers() : QList<PSTDistList::Member>();
        const QString name = list ? list->listName() : QString();
        return [this, list, members, name] {
            m_list = list;
            m_memberList = members;
            m_name->setText(name);
            m_count->setText(
                platform::format(QStringLiteral("%ld %@"), {qlonglong(members.size()), loc("members")}));
            m_members->clear();
            const QIcon person(QPixmap::fromImage(personIcon(32))), group(QPixmap::fromImage(groupIcon(32)));
            for (const PSTDistList::Member &m : members) {
                auto *row = new QTreeWidgetItem(m_members, {m.display, m.address});
                row->setIcon(0, m.kind == PSTDistList::Member::NestedList ? group : person);
            }
        };
    });
}

QWidget *DistListViewController::showDetailForMember(int row)
{
    if (row < 0 || row >= m_memberList.size())
        return nullptr;
    const PSTDistList::Member member = m_memberList.at(row);
    auto *popover = new QWidget(this, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setObjectName(QStringLiteral("memberPopover"));
    auto *layout = new QVBoxLayout(popover);
    if (member.kind == PSTDistList::Member::Contact || member.kind == PSTDistList::Member::NestedList) {
        PSTFile::Ptr file = member.uid.size() == 16
                                ? FolderTreeContent::shared().existingHandleForProviderId(
                                      reinterpret_cast<const uint8_t *>(member.uid.constData()))
                                : nullptr;
        PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
        if (!handle || !handle->pstRef()) {
            delete popover;
            return nullptr;
        }
        const std::shared_ptr<pst_handler> pst = handle->pstRef();
        const uint32_t nid = member.nid;
        if (member.kind == PSTDistList::Member::Contact) {
            // The pop-over's viewer has a loading thread of its own: opening it cancels nothing
            // of this viewer or of the main window.
            auto *viewer = new ContactViewController(popover);
            layout->addWidget(viewer);
            popover->resize(500, 500);
            viewer->queueLoad(true, [viewer, pst, nid]() -> Apply {
                PSTContact::Ptr contact = PSTContact::initWithHandle(pst, nid);
                return [viewer, contact] { viewer->loadNewContact(contact); };
            });
        } else {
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
    const QRect anchor = m_members->visualItemRect(m_members->topLevelItem(row));
    popover->move(m_members->viewport()->mapToGlobal(anchor.topLeft()) - QPoint(popover->width(), 0));
    popover->show();
    return popover;
}

void DistListViewController::printList()
{
    const PSTDistList::Ptr list = m_list;
    if (!list)
        return;
    startPrint([list] { return list->html(); }, ItemPrintJob::memberIconsDecorator());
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

void TaskViewController::loadTask(const PSTTask::Ptr &task, bool cancelPrevious)
{
    queueLoad(cancelPrevious, [this, task]() -> Apply {
        QList<MultiUseRow> rows = task ? taskTableRows(*task) : QList<MultiUseRow>();
        const QString subject = task ? task->subject() : QString();
        const double percentage = task ? task->percentage() : 0;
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
    if (const PSTTask::Ptr task = m_task)
        startPrint([task] { return task->html(); });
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
    auto *header = new QHBoxLayout;
    auto *lines = new QVBoxLayout;
    lines->addWidget(m_subject);
    lines->addWidget(m_cDate);
    lines->addWidget(m_mDate);
    header->addWidget(m_icon, 0, Qt::AlignTop);
    header->addLayout(lines, 1);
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
        const int64_t colour = note ? note->noteColorNumber() : 0;
        const QColor color = note && colour >= 0 && colour <= 3 ? note->noteColor() : QColor(Qt::white);
        return [=, this] {
            m_note = note;
            m_subject->setText(subject);
            m_cDate->setText(created);
            m_mDate->setText(modified);
            m_text->setPlainText(text);
            m_icon->setPixmap(QPixmap::fromImage(noteIcon(color, 32)));
            adjustFontSize();
        };
    });
}

void NoteViewController::printNote()
{
    if (const PSTNote::Ptr note = m_note)
        startPrint([note] { return note->html(); });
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
    auto *header = new QHBoxLayout;
    auto *lines = new QVBoxLayout;
    lines->addWidget(m_subject);
    lines->addWidget(m_date);
    lines->addWidget(m_duration);
    header->addWidget(m_icon, 0, Qt::AlignTop);
    header->addLayout(lines, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(m_table);
    layout->addWidget(m_notes, 1);
    adjustFont();
    connect(prefs(), &PSTPreferencesController::fontIncreaseForJournalChanged, this,
            &JournalViewController::adjustFont);
    connect(prefs(), &PSTPreferencesController::timezone_conversionChanged, this, [this] {
        if (m_journal)
            loadJournalEntry(m_journal, false);
    });
}

void JournalViewController::adjustFont()
{
    const double c = prefs()->fontIncreaseForJournal();
    setFontSize(m_subject, 14 + c, true);
    setFontSize(m_date, 12 + c, false);
    setFontSize(m_duration, 12 + c, false);
    setFontSize(m_notes, 12 + c + 3, false);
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
        QList<MultiUseRow> rows = entry ? journalTableRows(*entry) : QList<MultiUseRow>();
        const QString notes = entry ? entry->rtfNote().toHtml() : QString();
        return [=, this] {
            m_journal = entry;
            m_subject->setText(subject);
            m_date->setText(date);
            m_duration->setText(duration);
            m_icon->setPixmap(icon.isNull() ? QPixmap()
                                            : QPixmap::fromImage(icon.scaled(32, 32, Qt::KeepAspectRatio,
                                                                             Qt::SmoothTransformation)));
            m_table->setTableData(rows);
            m_notes->setHtml(notes);
            adjustFont();
        };
    });
}

void JournalViewController::printJournalEntry()
{
    // The attachment list is the names of the entry's attachments; the journal viewer keeps no
    // extracted copies, so the page lists none.
    if (const PSTJournal::Ptr entry = m_journal)
        startPrint([entry] { return entry->htmlWithAttachmentList({}); });
}

} // namespace itemviewers
