// PSTPreferencesGeneral.cpp: the General pane's controls and the settings they change.
#include "PSTPreferencesGeneral.h"

#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "MainThread.h"
#include "NotificationCenter.h"
#include "PSTPreferencesController.h"
#include "UserDefaults.h"
#include "ui_PSTPreferencesGeneral.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFormLayout>
#include <QStyle>

namespace
{

// Key of the read-write bookmark that updateAttachmentsPath resolves into the folder path shown in
// the pane.
const QString kAttachmentsBookmark = QStringLiteral("PSTK General Attachments Bookmark");
const QString kInterfaceModeSwitched = QStringLiteral("com.veltrane.interfaaceModeSwitched");
const QString kContentModeSwitched = QStringLiteral("com.veltrane.contentModeSwitched");

} // namespace

// A null controller falls back to the shared instance. No widget is made here; that waits for
// view(). The slots connected later hold the controller as a plain pointer, so it must outlive the
// pane.
PSTPreferencesGeneral::PSTPreferencesGeneral(PSTPreferencesController *preferences, QObject *parent)
    : QObject(parent), m_preferences(preferences ? preferences : PSTPreferencesController::sharedController())
{
}

PSTPreferencesGeneral::~PSTPreferencesGeneral()
{
    // Observers go first, so that the centre keeps no registration for a pane being destroyed.
    platform::NotificationCenter::defaultCenter().removeObserversOf(this);
    // The QPointer reads null if a parent widget has already destroyed the view, which makes this
    // delete a no-op.
    delete m_view.data();
}

QString PSTPreferencesGeneral::title() const
{
    return platform::localizedString(QStringLiteral("General"));
}

QIcon PSTPreferencesGeneral::image() const
{
    // The style's icon is used only when the desktop's icon theme has no "preferences-system".
    // QApplication::style() needs a running application.
    return QIcon::fromTheme(QStringLiteral("preferences-system"),
                            QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView));
}

// Builds the widgets on first use, and again if the previous view was destroyed elsewhere and
// m_view became null.
QWidget *PSTPreferencesGeneral::view()
{
    if (!m_view) {
        auto *view = new QWidget;
        m_ui = std::make_unique<Ui::PSTPreferencesGeneral>();
        m_ui->setupUi(view);
        // Must be set before awakeFromNib, which reaches attachmentsFolderField() and so view()
        // again; with m_view still null that would recurse without end.
        m_view = view;
        awakeFromNib();
    }
    return m_view;
}

// Like the accessors below, calls view() first because m_ui is null until the view has been built.
QCheckBox *PSTPreferencesGeneral::loadRemoteContent()
{
    view();
    return m_ui->loadRemoteContent;
}

QCheckBox *PSTPreferencesGeneral::showAddressInHeader()
{
    view();
    return m_ui->showAddressInHeader;
}

QComboBox *PSTPreferencesGeneral::headerFontSize()
{
    view();
    return m_ui->headerFontSize;
}

// The group is a child of the view and dies with it, so view() must run before m_actions is read.
QButtonGroup *PSTPreferencesGeneral::attachmentAction()
{
    view();
    return m_actions;
}

AttachmentFolderTextField *PSTPreferencesGeneral::attachmentsFolderField()
{
    view();
    return m_ui->attachmentsFolderField;
}

QComboBox *PSTPreferencesGeneral::interfaceMode()
{
    view();
    return m_ui->interfaceMode;
}

QComboBox *PSTPreferencesGeneral::contentMode()
{
    view();
    return m_ui->contentMode;
}

QWidget *PSTPreferencesGeneral::modeSection()
{
    view();
    return m_ui->modeSection;
}

// Maps a point size to its pop-up row: 10 gives 0, 20 gives 1, 30 gives 2. Returns -1 for sizes
// below 10 or beyond the last row, such as 40 with three items.
int PSTPreferencesGeneral::headerFontSizeItem(qint64 size, int itemCount)
{
    if (size <= 9 || itemCount < size / 10)
        return -1;
    return int(size / 10 - 1);
}

// Rows are 0 follow the system, 1 light, 2 dark, whereas the stored modes are 2 light and 3 dark.
// Any other mode, an absent key's 0 included, shows row 0.
int PSTPreferencesGeneral::interfaceModeItem(qint64 mode)
{
    return mode == 2 ? 1 : mode == 3 ? 2 : 0;
}

// Inverse of interfaceModeItem for modes 1 to 3. A stored 0 shows as row 0, and choosing that row
// writes 1.
qint64 PSTPreferencesGeneral::interfaceModeForItem(int index)
{
    return index == 1 ? 2 : index == 2 ? 3 : 1;
}

int PSTPreferencesGeneral::contentModeItem(qint64 mode)
{
    return mode == 2 ? 1 : 0;
}

qint64 PSTPreferencesGeneral::contentModeForItem(int index)
{
    return index == 1 ? 2 : 1;
}

// Fills the controls from the controller, then connects them so that each user action goes
// straight to a setter. Runs once for each view built, from view().
void PSTPreferencesGeneral::awakeFromNib()
{
    Ui::PSTPreferencesGeneral &ui = *m_ui;
    PSTPreferencesController *p = m_preferences;

    ui.loadRemoteContent->setChecked(p->loadRemoteContent());
    ui.showAddressInHeader->setChecked(p->showAddressOnHeader());
    const int sizeItem = headerFontSizeItem(p->headerFontSize(), ui.headerFontSize->count());
    if (sizeItem >= 0)
        ui.headerFontSize->setCurrentIndex(sizeItem);
    m_actions = new QButtonGroup(m_view);
    m_actions->addButton(ui.attachmentPreview, 0);
    m_actions->addButton(ui.attachmentSave, 1);
    m_actions->addButton(ui.attachmentSaveAs, 2);
    m_actions->addButton(ui.attachmentOpen, 3);
    const qint64 action = p->actionforAttachment();
    // QButtonGroup::button() returns null for an unknown id, so a stored action outside 0 to 3
    // leaves every button unchecked.
    if (action >= 0 && action <= 3)
        m_actions->button(int(action))->setChecked(true);
    ui.attachmentsFolderField->setCustomDelegate(this);
    updateAttachmentsPath();

    // clicked, like activated below, fires only for user actions, so setting a control from code
    // never writes the preference back.
    connect(ui.loadRemoteContent, &QCheckBox::clicked, this, [p](bool on) { p->setLoadRemoteContent(on); });
    connect(ui.showAddressInHeader, &QCheckBox::clicked, this,
            [p](bool on) { p->setShowAddressOnHeader(on); });
    connect(ui.headerFontSize, &QComboBox::activated, this,
            [p](int index) { p->setHeaderFontSize(headerFontSizeForItem(index)); });
    connect(m_actions, &QButtonGroup::idClicked, this, [p](int row) {
        if (row >= 0 && row <= 3)
            p->setActionforAttachment(row);
    });
    connect(ui.interfaceMode, &QComboBox::activated, this,
            [p](int index) { p->setInterfaceMode(interfaceModeForItem(index)); });
    connect(ui.contentMode, &QComboBox::activated, this,
            [p](int index) { p->setContentMode(contentModeForItem(index)); });

    // The two forms of the pane share one label column.
    int labelWidth = 0;
    // The first pass finds the widest label across both forms and the second gives that width to
    // all: labels of 80 and 120 pixels both get at least 120. itemAt() returns null for a row
    // without a label.
    for (QFormLayout *form : {ui.messageForm, ui.modeForm}) {
        for (int row = 0; row < form->rowCount(); ++row) {
            if (QLayoutItem *item = form->itemAt(row, QFormLayout::LabelRole))
                labelWidth = std::max(labelWidth, item->widget()->sizeHint().width());
        }
    }
    for (QFormLayout *form : {ui.messageForm, ui.modeForm}) {
        for (int row = 0; row < form->rowCount(); ++row) {
            if (QLayoutItem *item = form->itemAt(row, QFormLayout::LabelRole)) {
                item->widget()->setMinimumWidth(labelWidth);
                if (auto *label = qobject_cast<QLabel *>(item->widget()))
                    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
        }
    }

    loadLightDarkModePopups();
    // The menu's mode switches may be posted from any thread; the pop-ups change on the GUI thread,
    // and not at all once the pane is gone.
    QPointer<PSTPreferencesGeneral> self(this);
    // m_view is tested as well because m_ui stays non-null after the view is destroyed, and its
    // widget pointers would then dangle.
    auto reload = [self](const platform::Notification &) {
        platform::MainThread::runAsync([self] {
            if (self && self->m_view)
                self->loadLightDarkModePopups();
        });
    };
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    // The last argument ties the registration to this pane, which the destructor passes to
    // removeObserversOf.
    center.addObserver(kInterfaceModeSwitched, nullptr, reload, this);
    center.addObserver(kContentModeSwitched, nullptr, reload, this);
}

// Both modes are read from their keys at every call, so a mode written elsewhere is picked up
// here.
void PSTPreferencesGeneral::loadLightDarkModePopups()
{
    if (!m_ui)
        return;
    m_ui->interfaceMode->setCurrentIndex(interfaceModeItem(m_preferences->interfaceMode()));
    m_ui->contentMode->setCurrentIndex(contentModeItem(m_preferences->contentMode()));
}

void PSTPreferencesGeneral::updateAttachmentsPath()
{
    const QUrl url =
        HelperClass::urlFromReadWriteBookmark(m_preferences->userDefaults().dataForKey(kAttachmentsBookmark));
    // Without a usable bookmark the field keeps the text it already has.
    if (!url.toLocalFile().isEmpty())
        attachmentsFolderField()->setText(url.toLocalFile());
}

// Puts the chosen folder's path in the field; an empty result leaves the text alone. The bookmark
// key is not written in this method.
void PSTPreferencesGeneral::changeAttachmentsDirectory(AttachmentFolderTextField *)
{
    const QUrl url = HelperClass::selectAttachmentsFolderWithPanel();
    if (!url.toLocalFile().isEmpty())
        attachmentsFolderField()->setText(url.toLocalFile());
}
