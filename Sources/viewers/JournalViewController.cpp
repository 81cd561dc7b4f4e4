// JournalViewController.cpp: the viewer of journal entries. See JournalViewController.h.
#include "JournalViewController.h"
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
#include "PercentagePie.h"
#include "SystemLook.h"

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

// The label table above the notes: as tall as its rows, so that every row shows without a scroll
// bar of its own and the notes take the rest of the height. Where the viewer is too short even for
// the rows, the table gives up height and scrolls rather than make the window taller.
class RowsHighTable : public MultiUseScrollTable
{
public:
    explicit RowsHighTable(QWidget *parent) : MultiUseScrollTable(parent)
    {
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        // After the sheet has placed its rows (its own slot comes first).
        connect(tableView(), &MultiUseInternalTableView::frameChanged, this, [this] {
            if (m_rowsHeight != rowsHeight()) {
                m_rowsHeight = rowsHeight();
                updateGeometry();
            }
        });
    }

    QSize sizeHint() const override { return QSize(MultiUseScrollTable::sizeHint().width(), rowsHeight()); }

private:
    int rowsHeight() const
    {
        const bool cut = container()->width() > viewport()->width() && !horizontalScrollBar()->isHidden();
        return container()->height() + 2 * frameWidth() +
               (cut ? horizontalScrollBar()->sizeHint().height() : 0);
    }

    int m_rowsHeight = -1;
};

} // namespace

JournalViewController::JournalViewController(QWidget *parent) : ItemViewerBase(parent)
{
    setObjectName(QStringLiteral("JournalViewController"));
    m_icon = new QLabel(this);
    m_icon->setFixedSize(32, 32);
    m_subject = headingLabel(this);
    m_date = plainLabel(this);
    m_duration = plainLabel(this);
    m_table = new RowsHighTable(this);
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
        QList<MultiUseRow> rows = entry ? journalTableRows(*entry, !note.isEmpty()) : QList<MultiUseRow>();
        // The entry's message as the attachments button reads it (its own copies, on its worker).
        PSTMessageFull::Ptr message;
        if (entry && entry->itemPstFile())
            message = PSTMessageFull::initWithPSTMessage(
                PSTMessage::initWithPSTFile(entry->itemPstFile(), entry->nid(), entry->itemPnid()));
        return [=, this] {
            m_journal = entry;
            m_subject->setText(subject);
            m_date->setText(date);
            m_duration->setText(duration);
            m_icon->setPixmap(icon.isNull() ? QPixmap()
                                            : QPixmap::fromImage(icon.scaled(32, 32, Qt::KeepAspectRatio,
                                                                             Qt::SmoothTransformation)));
            m_table->setTableData(rows);
            m_noteText = note;
            m_accumulatedFontIncrease = prefs()->fontIncreaseForJournal();
            showNotes();
            adjustFont();
            m_attachments->loadAttachmentsOf(message, message && message->totalAttachmentCount() > 0);
        };
    });
}

void JournalViewController::showNotes()
{
    // The notes' own colours read on the view's background, light or dark content alike.
    m_notes->setHtml(helpers::readableText(m_noteText, palette(), QPalette::Base).toHtml());
    helpers::changeFontSize(m_notes, m_accumulatedFontIncrease + 3);
}

void JournalViewController::changeEvent(QEvent *event)
{
    // A new content appearance: the notes are shown again for the new background.
    if (event->type() == QEvent::PaletteChange && !m_noteText.isEmpty())
        showNotes();
    ItemViewerBase::changeEvent(event);
}

void JournalViewController::printJournalEntry()
{
    const PSTJournal::Ptr entry = m_journal;
    if (!entry)
        return;
    // The page lists the file names of the attachments the button holds, in its order.
    QVariantList names;
    for (const QVariant &attachment : m_attachments->attachments()) {
        const QUrl url = attachment.toMap().value(QStringLiteral("url")).toUrl();
        if (!url.isEmpty())
            names << url.fileName();
    }
    startPrint(entry->subject(), [entry, names] { return entry->htmlWithAttachmentList(names); });
}

} // namespace itemviewers
