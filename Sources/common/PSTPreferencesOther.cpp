// PSTPreferencesOther.cpp: the body-format, mail-program, time-zone and HTML-timeout choices.
#include "PSTPreferencesOther.h"

#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "PSTPreferencesController.h"
#include "ui_PSTPreferencesOther.h"

#include <QApplication>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimeZone>

namespace
{

// Format pop-up items and the body-format orders they stand for.
const char *const kFormatTitles[] = {
    "Auto detection",        "HTML, RTF, Plain Text", "HTML, Plain Text, RTF", "RTF, HTML, Plain Text",
    "RTF, Plain Text, HTML", "Plain Text, HTML, RTF", "Plain Text, RTF, HTML",
};
// Entry i pairs with kFormatTitles[i], so both tables must change together; the two format
// mappings below also hard-code the count of 7.
const qint64 kFormatOrders[] = {1, 7, 6, 5, 4, 3, 2};
// Mail pop-up items and the programs they stand for.
const qint64 kMailPrograms[] = {1, 3, 2};

QString localized(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

} // namespace

PSTPreferencesOther::PSTPreferencesOther(PSTPreferencesController *preferences, QObject *parent)
    : QObject(parent), m_preferences(preferences ? preferences : PSTPreferencesController::sharedController())
{
    // Changes made elsewhere show here. Queued: a change made by this pane's own pop-up is then
    // shown after its handler returns, never while the pop-up is still handling the choice.
    auto refresh = [this] {
        // Before view() has run, or after the view has been destroyed, there is no pop-up to
        // refresh; view() reads the current settings when it builds the pane.
        if (m_view)
            refreshTimeZoneSelection();
    };
    connect(m_preferences, &PSTPreferencesController::timezone_conversionChanged, this, refresh,
            Qt::QueuedConnection);
    connect(m_preferences, &PSTPreferencesController::timezone_recent_selectionsChanged, this, refresh,
            Qt::QueuedConnection);
}

// Defined here, where ui_PSTPreferencesOther.h is included, because the unique_ptr member needs
// the complete Ui type to destroy it and the header only forward-declares that type.
PSTPreferencesOther::~PSTPreferencesOther()
{
    // m_view is a QPointer, so if a parent widget has already destroyed the view it reads null and
    // this delete does nothing.
    delete m_view.data();
}

QString PSTPreferencesOther::title() const
{
    return platform::localizedString(QStringLiteral("Other"));
}

QIcon PSTPreferencesOther::image() const
{
    return QIcon::fromTheme(QStringLiteral("computer"),
                            QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
}

QWidget *PSTPreferencesOther::view()
{
    // Built once and then reused. If the view was destroyed from outside, the QPointer is null
    // again and a new view and Ui object are made.
    if (m_view)
        return m_view;
    auto *view = new QWidget;
    m_ui = std::make_unique<Ui::PSTPreferencesOther>();
    m_ui->setupUi(view);
    m_view = view;

    // The pop-ups are filled before anything is selected, because setCurrentIndex() cannot select
    // a row that does not exist yet.
    populateMailProgramCombo();
    populateFormatCombo();
    populateTimezonePopUp();
    m_ui->fmtPopUp->setCurrentIndex(formatItemForOrder(m_preferences->body_format_order()));
    refreshTimeZoneSelection();
    m_ui->mailPopUp->setCurrentIndex(mailItemForProgram(m_preferences->mail_program()));
    m_ui->html_timeout_field->setSingleStep(0.1);
    {
        const QSignalBlocker quiet(m_ui->html_timeout_field);
        m_ui->html_timeout_field->setValue(m_preferences->html_timeout());
    }

    // QComboBox::activated fires only for a choice made by the user, so the setCurrentIndex()
    // calls in this class never write a setting back.
    connect(m_ui->fmtPopUp, &QComboBox::activated, this, &PSTPreferencesOther::updateFormat);
    connect(m_ui->mailPopUp, &QComboBox::activated, this, &PSTPreferencesOther::updateMailProgram);
    connect(m_ui->tzPopUp, &QComboBox::activated, this, [this](int index) {
        // Headers and separators cannot be chosen; the clear item clears and chooses no zone.
        if (index < 0 || index >= m_zoneMenu.size())
            return;
        // The clear item is handled here because chooseTimezone() ignores that kind; the chosen
        // zone setting itself stays as it was.
        if (m_zoneMenu[index].kind == ZoneItem::ClearRecent)
            clearRecentTimezones();
        else
            updateTimezone(index);
    });
    // The spin box lets through only numbers within its range and reverts anything else, so only
    // a positive time limit is ever taken.
    connect(m_ui->html_timeout_field, &QDoubleSpinBox::valueChanged, this,
            [this](double seconds) { m_preferences->setHtml_timeout(seconds); });
    return m_view;
}

QComboBox *PSTPreferencesOther::fmtPopUp()
{
    // view() must come first in each of these accessors: m_ui is null until the pane has been
    // built.
    view();
    return m_ui->fmtPopUp;
}

QComboBox *PSTPreferencesOther::mailPopUp()
{
    view();
    return m_ui->mailPopUp;
}

QComboBox *PSTPreferencesOther::tzPopUp()
{
    view();
    return m_ui->tzPopUp;
}

QDoubleSpinBox *PSTPreferencesOther::htmlTimeoutField()
{
    view();
    return m_ui->html_timeout_field;
}

int PSTPreferencesOther::formatItemForOrder(qint64 order)
{
    // The search starts at 1 because item 0 is also the fallback. Order 5 matches kFormatOrders[3]
    // and gives item 3; order 1 or 9 matches nothing here and gives 0.
    for (int i = 1; i < 7; ++i) {
        if (kFormatOrders[i] == order)
            return i;
    }
    return 0;
}

qint64 PSTPreferencesOther::orderForFormatItem(int index)
{
    return index >= 0 && index < 7 ? kFormatOrders[index] : 1;
}

int PSTPreferencesOther::mailItemForProgram(qint64 program)
{
    return program == 3 ? 1 : program == 2 ? 2 : 0;
}

qint64 PSTPreferencesOther::programForMailItem(int index)
{
    return index >= 0 && index < 3 ? kMailPrograms[index] : 1;
}

void PSTPreferencesOther::populateMailProgramCombo()
{
    // clear() and addItem() change the current index, so signals are blocked while refilling. Rows
    // are added in kMailPrograms order, which lets programForMailItem() use the row as an index
    // into that table.
    const QSignalBlocker quiet(m_ui->mailPopUp);
    m_ui->mailPopUp->clear();
    for (qint64 program : kMailPrograms)
        m_ui->mailPopUp->addItem(HelperClass::mailAppNameFor(program));
}

void PSTPreferencesOther::populateFormatCombo()
{
    const QSignalBlocker quiet(m_ui->fmtPopUp);
    m_ui->fmtPopUp->clear();
    for (const char *title : kFormatTitles)
        m_ui->fmtPopUp->addItem(localized(title));
}

QList<PSTPreferencesOther::ZoneItem> PSTPreferencesOther::timezoneMenu(const QString &systemZone,
                                                                       const QStringList &recent,
                                                                       const QStringList &allZones)
{
    // Rows shift with the recent list. With two recent zones, the names are at 4 and 5, the clear
    // item at 7, the second header at 9 and the first of all zones at 10; with none, the header is
    // at 3 and the first zone at 4.
    QList<ZoneItem> menu;
    menu.append({ZoneItem::SystemDefault, platform::format(localized("System's default: %@"), {systemZone})});
    menu.append({ZoneItem::Utc, localized("UTC (no adjustment)")});
    menu.append({ZoneItem::Separator, QString()});
    if (!recent.isEmpty()) {
        menu.append({ZoneItem::Header, localized("Recent Timezones")});
        for (const QString &name : recent)
            menu.append({ZoneItem::Recent, name});
        menu.append({ZoneItem::Separator, QString()});
        menu.append({ZoneItem::ClearRecent, localized("Clear recent timezones")});
        menu.append({ZoneItem::Separator, QString()});
    }
    menu.append({ZoneItem::Header, localized("All Available Timezones")});
    for (const QString &name : allZones)
        menu.append({ZoneItem::Zone, name});
    return menu;
}

int PSTPreferencesOther::timezoneItemForSetting(const QList<ZoneItem> &menu, const QString &setting)
{
    // Rows 0 and 1 are fixed by the order in which timezoneMenu() appends them, so these two
    // settings need no search.
    if (setting == u"Default")
        return 0;
    if (setting == u"UTC")
        return 1;
    // Only zone kinds are compared, so a header or the clear item can never match by its title. A
    // result of -1 leaves the pop-up with nothing selected.
    for (int i = 0; i < menu.size(); ++i) {
        if ((menu[i].kind == ZoneItem::Recent || menu[i].kind == ZoneItem::Zone) && menu[i].title == setting)
            return i;
    }
    return -1;
}

QList<PSTPreferencesOther::ZoneItem>
PSTPreferencesOther::currentTimezoneMenu(PSTPreferencesController *preferences)
{
    QStringList zones;
    for (const QByteArray &id : QTimeZone::availableTimeZoneIds())
        zones.append(QString::fromUtf8(id));
    return timezoneMenu(QString::fromUtf8(QTimeZone::systemTimeZoneId()),
                        preferences->timezone_recent_selections(), zones);
}

void PSTPreferencesOther::fillTimezonePopUp(QComboBox *popUp, const QList<ZoneItem> &menu)
{
    const QSignalBlocker quiet(popUp);
    popUp->clear();
    // Headers are disabled through the item model. If the pop-up was given another kind of model
    // the cast yields null and headers stay selectable, which is why chooseTimezone() rejects them
    // too.
    auto *model = qobject_cast<QStandardItemModel *>(popUp->model());
    for (const ZoneItem &item : menu) {
        if (item.kind == ZoneItem::Separator) {
            // A separator takes a row of its own, so pop-up rows and menu indexes stay equal; the
            // activated handler relies on this when it looks up m_zoneMenu[index].
            popUp->insertSeparator(popUp->count());
            continue;
        }
        popUp->addItem(item.title);
        if (item.kind == ZoneItem::Header && model)
            model->item(popUp->count() - 1)->setEnabled(false);
    }
}

void PSTPreferencesOther::populateTimezonePopUp()
{
    // m_zoneMenu and the pop-up must be replaced together, otherwise a chosen row would be looked
    // up in an outdated list.
    m_zoneMenu = currentTimezoneMenu(m_preferences);
    fillTimezonePopUp(m_ui->tzPopUp, m_zoneMenu);
}

void PSTPreferencesOther::refreshTimeZoneSelection()
{
    populateTimezonePopUp();
    // The blocker inside fillTimezonePopUp() ended with that call, so the selection needs its own.
    const QSignalBlocker quiet(m_ui->tzPopUp);
    m_ui->tzPopUp->setCurrentIndex(timezoneItemForSetting(m_zoneMenu, m_preferences->timezone_conversion()));
}

void PSTPreferencesOther::updateFormat(int index)
{
    m_preferences->setBody_format_order(orderForFormatItem(index));
    m_preferences->savePreferences();
}

void PSTPreferencesOther::updateMailProgram(int index)
{
    m_preferences->setMail_program(programForMailItem(index));
    m_preferences->savePreferences();
}

void PSTPreferencesOther::updateTimezone(int index)
{
    if (index < 0 || index >= m_zoneMenu.size())
        return;
    chooseTimezone(m_preferences, m_zoneMenu[index]); // a copy: the change rebuilds the menu
}

void PSTPreferencesOther::chooseTimezone(PSTPreferencesController *preferences, const ZoneItem &chosen)
{
    // `chosen` may refer to an element of a list that is replaced while the setters below run, and
    // item.title is still read after the first of them.
    const ZoneItem item = chosen; // the caller's menu may be rebuilt by the change
    switch (item.kind) {
    case ZoneItem::SystemDefault:
        preferences->setTimezone_conversion(QStringLiteral("Default"));
        break;
    case ZoneItem::Utc:
        preferences->setTimezone_conversion(QStringLiteral("UTC"));
        break;
    case ZoneItem::Recent:
    case ZoneItem::Zone: {
        preferences->setTimezone_conversion(item.title);
        // Removing before prepending keeps each chosen name once, newest first: with A, B, C
        // stored, choosing C gives C, A, B. The list's length is not limited here.
        QStringList recent = preferences->timezone_recent_selections();
        recent.removeAll(item.title);
        recent.prepend(item.title);
        preferences->setTimezone_recent_selections(recent);
        break;
    }
    case ZoneItem::Separator:
    case ZoneItem::Header:
    case ZoneItem::ClearRecent:
        // Returning here, not breaking, skips the default-zone update and the save below.
        return; // not a zone
    }
    // This call is given no zone, so it has to follow setTimezone_conversion().
    preferences->setDefaultTimezone();
    preferences->savePreferences();
}

void PSTPreferencesOther::clearRecentTimezones()
{
    // Only the recent list is emptied; unlike chooseTimezone(), this does not call
    // savePreferences().
    m_preferences->setTimezone_recent_selections({});
}

void PSTPreferencesOther::updateHtmlTimeout()
{
    // Going through the accessor builds the pane if it was never shown, in which case the field
    // holds the stored timeout.
    QDoubleSpinBox *field = htmlTimeoutField();
    field->interpretText(); // what is typed and not yet taken; invalid text is reverted
    m_preferences->setHtml_timeout(field->value());
}
