// PSTPreferencesGeneral.h: the General pane of the preferences window (Resources/
// PSTPreferencesGeneral.ui): loading remote content, addresses in the message header, the header's
// text size, what a click on an attachment does, the attachments folder, and the interface and
// content appearance modes.
//
// Each control writes its setting through PSTPreferencesController's setter when the user changes
// it (the setters write and synchronize at once). The appearance pop-ups follow the modes when the
// main window's menu switches them ("com.veltrane.interfaaceModeSwitched" and
// "com.veltrane.contentModeSwitched"). The mappings between controls and values are the static
// functions below. GUI thread only.
#pragma once

#include "AttachmentFolderTextField.h"
#include "PSTPreferencesModule.h"

#include <QObject>
#include <QPointer>

#include <memory>

class PSTPreferencesController;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
namespace Ui
{
class PSTPreferencesGeneral;
}

class PSTPreferencesGeneral : public QObject,
                              public PSTPreferencesModule,
                              public AttachmentFolderTextFieldDelegate
{
    Q_OBJECT

public:
    // `preferences`: the settings it shows (the shared controller when null).
    explicit PSTPreferencesGeneral(PSTPreferencesController *preferences = nullptr,
                                   QObject *parent = nullptr);
    ~PSTPreferencesGeneral() override;

    QString title() const override;
    QString identifier() const override { return QStringLiteral("general"); }
    QIcon image() const override;
    QWidget *view() override;

    // The controls (the view is made first when needed).
    QCheckBox *loadRemoteContent();
    QCheckBox *showAddressInHeader();
    QComboBox *headerFontSize();
    QButtonGroup *attachmentAction();
    AttachmentFolderTextField *attachmentsFolderField();
    QComboBox *interfaceMode();
    QComboBox *contentMode();
    QWidget *modeSection();

    // Shows the attachments folder ("PSTK General Attachments Bookmark") in its field; the field
    // keeps its text when the bookmark does not resolve.
    void updateAttachmentsPath();
    // Lets the user choose the attachments folder (a folder panel) and shows it.
    void changeAttachmentsDirectory(AttachmentFolderTextField *field) override;
    // Selects the two appearance pop-ups' items for the modes stored now.
    void loadLightDarkModePopups();

    // ---- Control and value mappings ----
    // The header size pop-up's item for a size (10, 20, 30 give 0, 1, 2) when the pop-up has that
    // many items; -1 (selection left alone) otherwise. An item's size is index x 10 + 10.
    static int headerFontSizeItem(qint64 size, int itemCount);
    static qint64 headerFontSizeForItem(int index) { return index * 10 + 10; }
    // Interface mode: item 1 light (2), item 2 dark (3), item 0 follows the system (1; any other
    // mode shows as item 0). Content mode: item 1 dark (2), item 0 original (1).
    static int interfaceModeItem(qint64 mode);
    static qint64 interfaceModeForItem(int index);
    static int contentModeItem(qint64 mode);
    static qint64 contentModeForItem(int index);

private:
    void awakeFromNib();

    PSTPreferencesController *m_preferences;
    std::unique_ptr<Ui::PSTPreferencesGeneral> m_ui;
    QPointer<QWidget> m_view;
    QButtonGroup *m_actions = nullptr;
};
