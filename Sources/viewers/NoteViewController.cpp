// NoteViewController.cpp: the viewer of notes. See NoteViewController.h.
#include "NoteViewController.h"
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

// Shows one note with its subject, dates, text and coloured icon. loadNote reads the note into
// local values and returns a second function that puts them into the widgets. That second function
// is also where m_note and m_categories are set, so printing, the categories pop-over and the
// reload after a time-zone change work on the note on display. Font sizes are applied at
// construction, after each load and when the note font preference changes.
NoteViewController::NoteViewController(QWidget *parent) : ItemViewerBase(parent)
{
    setObjectName(QStringLiteral("NoteViewController"));
    m_icon = new QLabel(this);
    m_icon->setFixedSize(32, 32);
    m_subject = headingLabel(this);
    m_cDate = plainLabel(this);
    m_mDate = plainLabel(this);
    m_text = textBrowser(this);
    m_showMore =
        hoverButton(this, "showMoreButton", QStyle::SP_FileDialogDetailedView, loc("Show categories"));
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
    // Needs the three labels and the text browser, so it comes after they are created.
    adjustFontSize();
    connect(prefs(), &PSTPreferencesController::fontIncreaseForNoteChanged, this,
            &NoteViewController::adjustFontSize);
    // The date lines are finished strings made by loadNote, so a changed time-zone setting reaches
    // them only through another load. Before the first note there is nothing to redo.
    connect(prefs(), &PSTPreferencesController::timezone_conversionChanged, this, [this] {
        if (m_note)
            loadNote(m_note, false);
    });
}

// Each size is a fixed base plus the preference, so calling this repeatedly doesn't add up. An
// increase of 2 gives 16 for the subject, 14 for the dates and 16 for the text.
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

// A null note is accepted and clears the viewer: empty subject, dates, text and categories, with a
// white icon. The date prefixes are left out too, since the whole line is skipped.
void NoteViewController::loadNote(const PSTNote::Ptr &note, bool cancelPrevious)
{
    queueLoad(cancelPrevious, [this, note]() -> Apply {
        const QString subject = note ? note->noteSubject() : QString();
        const QString created =
            note ? noteDateLine(QStringLiteral("Created on: "), note->noteCreation()) : QString();
        const QString modified =
            note ? noteDateLine(QStringLiteral("Modified on: "), note->noteModification()) : QString();
        const QString text = note ? note->noteText() : QString();
        // The note's own colour: white for 4, yellow for 3 and for any number no colour names.
        const QColor color = note ? note->noteColor() : QColor(Qt::white);
        const QStringList categories = note ? note->categories() : QStringList();
        // Captures copies because the locals above are gone once the outer function returns.
        // Texts, categories and m_note then change together in one step.
        return [=, this] {
            m_note = note;
            m_categories = categories;
            m_subject->setText(subject);
            m_cDate->setText(created);
            m_mDate->setText(modified);
            m_text->setPlainText(text);
            m_icon->setPixmap(QPixmap::fromImage(noteIcon(color, 32)));
            adjustFontSize();
        };
    });
}

// Puts each category on a line of its own, so "Work" and "Home" become two lines, each ending in a
// line break. The pop-over pointer is filled in by titledTextPopover, which therefore has to run
// before showPopover.
QWidget *NoteViewController::showCategories(QWidget *sender)
{
    QFrame *popover = nullptr;
    QTextBrowser *text = titledTextPopover(this, "categoriesPopover", loc("Categories"), &popover);
    QString lines;
    for (const QString &category : m_categories)
        lines += platform::format(QStringLiteral("%@\n"), {category});
    text->setPlainText(m_categories.isEmpty() ? loc("No categories assigned to this note.") : lines);
    setFontSize(text, 13, false);
    // Without a sender the pop-over is anchored to the viewer itself, with an empty rectangle.
    QWidget *anchor = sender ? sender : this;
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
    // The lambda holds its own copy of the note pointer, so the HTML comes from the note that was
    // shown when printing began, even if another load replaces m_note meanwhile. With no note
    // loaded nothing is printed.
    if (const PSTNote::Ptr note = m_note)
        startPrint(note->noteSubject(), [note] { return note->html(); });
}

} // namespace itemviewers
