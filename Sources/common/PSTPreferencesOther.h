// PSTPreferencesOther.h: the Other pane of the preferences window (Resources/PSTPreferencesOther.ui):
// the order in which a message's body formats are tried, the mail program that composes replies,
// the time zone dates are shown in, and the time allowed to read an HTML body.
//
// The format and mail choices are stored at once (setter, then savePreferences). A time-zone
// choice becomes the setting, goes to the front of the recent list (once), becomes the program's
// default zone and is saved; the pop-up follows changes made elsewhere (the calendar's own zone
// pop-up) through the controller's signals. The HTML timeout field takes positive numbers only
// (0.1 to 600 seconds, one decimal); its value is kept in memory as it is entered and saved when
// the window closes. The menus and mappings are computed by the static functions below.
// GUI thread only.
#pragma once

#include "PSTPreferencesModule.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class PSTPreferencesController;
class QComboBox;
class QDoubleSpinBox;
namespace Ui
{
class PSTPreferencesOther;
}

class PSTPreferencesOther : public QObject, public PSTPreferencesModule
{
    Q_OBJECT

public:
    explicit PSTPreferencesOther(PSTPreferencesController *preferences = nullptr, QObject *parent = nullptr);
    ~PSTPreferencesOther() override;

    QString title() const override;
    QString identifier() const override { return QStringLiteral("other"); }
    QIcon image() const override;
    QWidget *view() override;

    QComboBox *fmtPopUp();
    QComboBox *mailPopUp();
    QComboBox *tzPopUp();
    QDoubleSpinBox *htmlTimeoutField();

    void populateMailProgramCombo();
    void populateFormatCombo();
    void populateTimezonePopUp();
    // Rebuilds the time-zone pop-up and selects the setting.
    void refreshTimeZoneSelection();
    // The user chose item `index` of a pop-up.
    void updateFormat(int index);
    void updateMailProgram(int index);
    void updateTimezone(int index);
    void clearRecentTimezones();
    // Takes the value of the HTML timeout field (what is typed in it, when valid) into memory.
    void updateHtmlTimeout();

    // ---- Menus and mappings ----
    // Format items 0 to 6 stand for the body-format orders 1, 7, 6, 5, 4, 3, 2; an order outside 2
    // to 7 shows as item 0, an unknown item gives 1.
    static int formatItemForOrder(qint64 order);
    static qint64 orderForFormatItem(int index);
    // Mail items 0, 1, 2 stand for the programs 1, 3, 2; a program other than 2 or 3 shows as 0.
    static int mailItemForProgram(qint64 program);
    static qint64 programForMailItem(int index);
    // One entry of the time-zone pop-up.
    struct ZoneItem {
        enum Kind { SystemDefault, Utc, Separator, Header, Recent, ClearRecent, Zone };
        Kind kind;
        QString title;
        bool operator==(const ZoneItem &) const = default;
    };
    // The pop-up: "System's default: <zone>", "UTC (no adjustment)", a separator; with recent
    // zones, a disabled "Recent Timezones", the recent names, a separator, "Clear recent
    // timezones" and a separator; then a disabled "All Available Timezones" and every zone name.
    static QList<ZoneItem> timezoneMenu(const QString &systemZone, const QStringList &recent,
                                        const QStringList &allZones);
    // The item to select for the setting: 0 for "Default", 1 for "UTC", else the first item titled
    // so (a recent entry before the full list); -1 when none is.
    static int timezoneItemForSetting(const QList<ZoneItem> &menu, const QString &setting);
    // The menu of the system's zones and the recent ones, as the pop-ups show it.
    static QList<ZoneItem> currentTimezoneMenu(PSTPreferencesController *preferences);
    // Fills `popUp` with `menu` (headers disabled), without signals.
    static void fillTimezonePopUp(QComboBox *popUp, const QList<ZoneItem> &menu);
    // Makes `item` the setting (a named zone also goes to the front of the recent list), the
    // program's default zone, and saves; headers, separators and "Clear" do nothing.
    static void chooseTimezone(PSTPreferencesController *preferences, const ZoneItem &item);

private:
    PSTPreferencesController *m_preferences;
    std::unique_ptr<Ui::PSTPreferencesOther> m_ui;
    QPointer<QWidget> m_view;
    QList<ZoneItem> m_zoneMenu; // what the time-zone pop-up shows, item by item
};
