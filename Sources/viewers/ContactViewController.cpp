// ContactViewController.cpp: the viewer of contacts. See ContactViewController.h.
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
#include "MessageBodyWebview.h"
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

// Shows one contact as a photo, a name, two company lines and a table of fields. A load runs in
// two steps: a function given to queueLoad reads everything from the contact, and the function it
// returns puts the results into the widgets. m_contact changes in that second step, together with
// what is on screen, so printing and the reload after a time zone change work on the contact
// shown, not on one still being read.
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
    connect(m_table, &MultiUseScrollTable::linkActivated, this, &ContactViewController::openWebPage);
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

void ContactViewController::openWebPage(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // A web scheme is not enough: the address must also name a host, so "https:" followed by a
    // bare path is ignored without a message, as are file and mailto addresses.
    if ((scheme == u"http" || scheme == u"https") && !url.host().isEmpty())
        MessageBodyWebview::openExternally(url);
}

void ContactViewController::adjustFontSize()
{
    // The preference is an increment, not a size: with 2 the labels get 14 + 2 = 16, while the
    // table is handed the 2 itself. The labels start from the fixed 14, so repeated calls do not
    // add up.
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
                // A null contact empties the viewer. With m_contact reset, printContact and the
                // time zone handler do nothing until another contact is loaded.
                m_contact.reset();
                m_photo->clear();
                m_name->clear();
                m_company1->clear();
                m_company2->clear();
                m_table->setTableData({});
            };
        ContactHeader header = contactHeader(*contact);
        QList<MultiUseRow> rows = contactTableRows(*contact);
        // Kept as a QImage here, because a QPixmap belongs to the GUI thread; the conversion waits
        // for the returned function.
        QImage photo = contact->contactPhoto();
        return [this, contact, header, rows, photo] {
            m_contact = contact;
            // The longer side becomes 80 and the proportions stay: 400 x 200 is shown as 80 x 40,
            // and a smaller picture is enlarged. A contact without a photo sets an empty pixmap,
            // which removes the previous contact's picture.
            m_photo->setPixmap(photo.isNull() ? QPixmap()
                                              : QPixmap::fromImage(photo.scaled(80, 80, Qt::KeepAspectRatio,
                                                                                Qt::SmoothTransformation)));
            m_name->setText(header.name);
            m_company1->setText(header.line1);
            m_company2->setText(header.line2);
            if (header.toolTip) {
                // Converted so that characters such as "<" in the contact's data appear as text
                // instead of being read as markup.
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
    // Both functions hold the shared image, so it outlives this call. The first fills it while
    // producing the page and the second hands it to the decorator, so they must run in that order.
    startPrint(
        contact->fullNameForView(),
        [contact, photo] {
            *photo = contact->contactPhoto();
            return contact->html();
        },
        [photo](QString &html, ItemPrintJob::PageImages &images) {
            ItemPrintJob::contactPhotoDecorator (*photo)(html, images);
        });
}

} // namespace itemviewers
