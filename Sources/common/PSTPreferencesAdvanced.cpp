// PSTPreferencesAdvanced.cpp: the index and address-map switches and the table of open files.
#include "PSTPreferencesAdvanced.h"

#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "PSTPreferencesController.h"
#include "UserDefaults.h"
#include "ui_PSTPreferencesAdvanced.h"

#include <QApplication>
#include <QStyle>

namespace
{

// Supplies the pane that switches search indexes and address maps on or off and lists the open
// files. The widget tree is built the first time view() or a widget accessor is called and is then
// reused. A click on a box writes the inverted state straight to the user defaults, synchronizes
// them and asks for a restart.
const QString kDisableSearchIndexes = QStringLiteral("PSTK Advanced Disable Search Indexes");
const QString kDisableAddressMaps = QStringLiteral("PSTK Advanced Disable Address Maps");

} // namespace

PSTPreferencesAdvanced::PSTPreferencesAdvanced(QAbstractItemModel *content,
                                               PSTPreferencesController *preferences, QObject *parent)
    : QObject(parent),
      m_preferences(preferences ? preferences : PSTPreferencesController::sharedController()),
      m_content(content)
{
}

PSTPreferencesAdvanced::~PSTPreferencesAdvanced()
{
    // The view may never have been built, or may have been deleted with a parent; the QPointer is
    // null then and the delete does nothing.
    delete m_view.data();
}

QString PSTPreferencesAdvanced::title() const
{
    return platform::localizedString(QStringLiteral("Advanced"));
}

QIcon PSTPreferencesAdvanced::image() const
{
    return QIcon::fromTheme(QStringLiteral("preferences-other"),
                            QApplication::style()->standardIcon(QStyle::SP_FileDialogInfoView));
}

QWidget *PSTPreferencesAdvanced::view()
{
    // Repeated calls must return the same widget, because the preferences window takes it out and
    // puts it back when panes change.
    if (m_view)
        return m_view;
    auto *view = new QWidget;
    m_ui = std::make_unique<Ui::PSTPreferencesAdvanced>();
    m_ui->setupUi(view);
    m_view = view;
    m_ui->tv->setModel(m_content);
    // The values read at start: a box clicked since shows its new state, the properties do not.
    m_ui->enableIdxCheckbox->setChecked(!m_preferences->disable_search_index());
    m_ui->enableMapCheckbox->setChecked(!m_preferences->disable_address_map());
    // clicked fires for user action only, so filling the boxes above never writes a key.
    connect(m_ui->enableIdxCheckbox, &QCheckBox::clicked, this, &PSTPreferencesAdvanced::enableIndexClick);
    connect(m_ui->enableMapCheckbox, &QCheckBox::clicked, this, &PSTPreferencesAdvanced::enableMapClick);
    return m_view;
}

QCheckBox *PSTPreferencesAdvanced::enableIdxCheckbox()
{
    // Builds the form if need be; m_ui is null before that.
    view();
    return m_ui->enableIdxCheckbox;
}

QCheckBox *PSTPreferencesAdvanced::enableMapCheckbox()
{
    view();
    return m_ui->enableMapCheckbox;
}

QTableView *PSTPreferencesAdvanced::tv()
{
    view();
    return m_ui->tv;
}

void PSTPreferencesAdvanced::enableIndexClick(bool checked)
{
    // The box says "enable" and the key says "disable": checked stores false.
    m_preferences->userDefaults().setBool(kDisableSearchIndexes, !checked);
    m_preferences->userDefaults().synchronize();
    HelperClass::askToRestart();
}

void PSTPreferencesAdvanced::enableMapClick(bool checked)
{
    m_preferences->userDefaults().setBool(kDisableAddressMaps, !checked);
    m_preferences->userDefaults().synchronize();
    HelperClass::askToRestart();
}
