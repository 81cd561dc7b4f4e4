// ExportWizardController+Calendar.cpp: the wizard's part of the calendar export: the options page
// ("Step 3: Export criteria", every change stored at once), the calendar page ("Step 4: Calendar
// destination": a calendar of the local store, or a new one), its job and its summary.
#include "ExportWizardController.h"

#include "ui_ExportWizard.h"

#include "CalendarExport.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "SeriesTimeZone.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <iterator>

namespace
{

// Builds the two wizard pages for appointments, keeps their choices in the settings, and turns
// them into an export job and a closing summary. buildCalendarPanes puts the widgets into
// m_calPanes, where the option, calendar, job and summary methods look them up, so it has to run
// before them. Stored choices go into the widgets before the signals are connected; from then on
// an option change writes the whole set back. The target calendar takes its own path: its title is
// what the settings remember, while the job gets the identifier stored with the drop-down entry.
QString tr_(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// Several flags are stored as the opposite of their check box: "Use Date" is true when "any date"
// is off, and the "Ignore" keys are true when the box is off. Load and save both negate them, so
// change the two together. Renaming a key loses the choice stored under the old one.
const QString kUseDate = QStringLiteral("Calendar Use Date");
const QString kSinceDate = QStringLiteral("Calendar Since Date");
const QString kIgnoreRecurring = QStringLiteral("Calendar Ignore Recurring");
const QString kIgnoreReminders = QStringLiteral("Calendar Ignore Reminders");
const QString kCategories = QStringLiteral("Calendar Categories");
const QString kIgnoreAttendees = QStringLiteral("Calendar Ignore Attendees");
const QString kCalendarName = QStringLiteral("Calendar Name");

// The colour labels, bit n for label n.
struct Category {
    const char *name;  // the check box's object name
    const char *title; // localized key
    // An invalid colour stands for no colour; swatch then draws the frame alone.
    QColor colour;
};
// The position in this table is the bit number in the stored mask and in the job's categories:
// Blue is entry 2, so it sets 1 << 2 = 4. Inserting or reordering entries would give masks already
// stored another meaning.
const Category kCategoryBoxes[] = {
    {"chkCatNon", "None", QColor()},
    {"chkCatRed", "Red", QColor(0xE0, 0x40, 0x40)},
    {"chkCatBlue", "Blue", QColor(0x40, 0x70, 0xE0)},
    {"chkCatGreen", "Green", QColor(0x50, 0xB0, 0x50)},
    {"chkCatGray", "Gray", QColor(0x90, 0x90, 0x90)},
    {"chkCatOrange", "Orange", QColor(0xF0, 0x90, 0x30)},
    {"chkCatCyan", "Cyan", QColor(0x40, 0xC0, 0xD0)},
    {"chkCatOlive", "Olive", QColor(0x80, 0x80, 0x20)},
    {"chkCatPurple", "Purple", QColor(0x90, 0x50, 0xC0)},
    {"chkCatTeal", "Teal", QColor(0x30, 0x90, 0x90)},
    {"chkCatYellow", "Yellow", QColor(0xF0, 0xD0, 0x30)},
};

// A 20 x 10 swatch of `colour` (an empty frame for none).
QIcon swatch(const QColor &colour)
{
    QPixmap pixmap(20, 10);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0, 0, 0, 90));
    painter.setBrush(colour.isValid() ? QBrush(colour) : QBrush(Qt::NoBrush));
    // With a one-pixel pen the outline reaches one pixel beyond the given width and height, so 19
    // x 9 covers exactly 20 x 10.
    painter.drawRect(0, 0, 19, 9);
    return QIcon(pixmap);
}

// `title` is a localization key, while `name` is used untranslated as the object name.
QCheckBox *checkBox(QWidget *parent, const char *name, const char *title)
{
    auto *box = new QCheckBox(tr_(title), parent);
    box->setObjectName(QString::fromUtf8(name));
    return box;
}

} // namespace

// Creates both pages, adds them to boxView, fills them from the settings and connects the signals
// last.
void ExportWizardController::buildCalendarPanes()
{
    CalendarPanes &p = m_calPanes;
    p.optionsPage = new QWidget;
    p.optionsPage->setObjectName(QStringLiteral("view_calendar_options"));
    auto *layout = new QVBoxLayout(p.optionsPage);
    p.fromAnyDate = checkBox(p.optionsPage, "chkFromAnyDate", "Export appointments of any date");
    layout->addWidget(p.fromAnyDate);
    auto *sinceRow = new QHBoxLayout;
    sinceRow->setContentsMargins(24, 0, 0, 0);
    p.sinceText = new QLabel(tr_("Only appointments that start on or after:"), p.optionsPage);
    p.sinceText->setObjectName(QStringLiteral("importSinceText"));
    // One year back from today is the starting value; it stays when the settings hold no valid
    // date.
    p.sinceDate = new QDateEdit(QDate::currentDate().addYears(-1), p.optionsPage);
    p.sinceDate->setObjectName(QStringLiteral("importSinceDate"));
    p.sinceDate->setCalendarPopup(true);
    sinceRow->addWidget(p.sinceText);
    sinceRow->addWidget(p.sinceDate);
    sinceRow->addStretch(1);
    layout->addLayout(sinceRow);
    p.recurring = checkBox(p.optionsPage, "chkRecurringAppts", "Export recurring appointments");
    p.alerts = checkBox(p.optionsPage, "chkAlerts", "Export reminders");
    layout->addWidget(p.recurring);
    layout->addWidget(p.alerts);
    layout->addWidget(new QLabel(tr_("Export appointments of these colour labels:"), p.optionsPage));
    auto *grid = new QGridLayout;
    grid->setContentsMargins(24, 0, 0, 0);
    for (int bit = 0; bit < int(std::size(kCategoryBoxes)); ++bit) {
        QCheckBox *box = checkBox(p.optionsPage, kCategoryBoxes[bit].name, kCategoryBoxes[bit].title);
        box->setIcon(swatch(kCategoryBoxes[bit].colour));
        // Four boxes to a row: bit 5 (Orange) lands in row 1, column 1.
        grid->addWidget(box, bit / 4, bit % 4);
        // Appended in bit order, so an index into p.categories is also the bit number when the
        // mask is read or written.
        p.categories.append(box);
    }
    layout->addLayout(grid);
    auto *attendees = new QVBoxLayout;
    p.attendees = new QButtonGroup(p.optionsPage);
    p.attendees->setObjectName(QStringLiteral("addAttendeeNames"));
    const char *const rows[] = {"Add the attendee names to the notes", "Do not add attendee names"};
    for (int i = 0; i < 2; ++i) {
        auto *row = new QRadioButton(tr_(rows[i]), p.optionsPage);
        row->setObjectName(QStringLiteral("addAttendeeNames%1").arg(i));
        // The ids carry the meaning: 0 adds the names, 1 leaves them out. The code that saves and
        // exports tests for id 1.
        p.attendees->addButton(row, i);
        attendees->addWidget(row);
    }
    layout->addLayout(attendees);
    layout->addStretch(1);
    ui->boxView->addWidget(p.optionsPage);

    p.selectionPage = new QWidget;
    p.selectionPage->setObjectName(QStringLiteral("view_calendar_selection"));
    auto *selection = new QVBoxLayout(p.selectionPage);
    auto *intro =
        new QLabel(tr_("Choose the calendar that receives the appointments. A new calendar keeps them "
                       "apart from your own (recommended)."),
                   p.selectionPage);
    intro->setWordWrap(true);
    selection->addWidget(intro);
    auto *row = new QFormLayout;
    p.calendar = new QComboBox(p.selectionPage);
    p.calendar->setObjectName(QStringLiteral("iCalCalendar"));
    row->addRow(tr_("Calendar:"), p.calendar);
    selection->addLayout(row);
    p.storeText = new QLabel(p.selectionPage);
    p.storeText->setObjectName(QStringLiteral("calendarStoreText"));
    // Plain text keeps a folder path with characters such as < or & from being taken for markup.
    p.storeText->setTextFormat(Qt::PlainText);
    p.storeText->setWordWrap(true);
    p.storeText->setText(platform::format(
        tr_("Calendars are kept in %@, one folder per calendar and one file per event, where khal and "
            "vdirsyncer read them."),
        {calendarStoreFolder()}));
    selection->addWidget(p.storeText);
    selection->addStretch(1);
    ui->boxView->addWidget(p.selectionPage);

    // Has to come before the connections below. Otherwise the first box set from the settings
    // would trigger a save of all options while the others still show their starting values.
    calOptionsLoadFromCache();
    // This box has its own handler because it also switches the date row on and off before saving.
    connect(p.fromAnyDate, &QCheckBox::toggled, this, &ExportWizardController::changedImportAll);
    for (QCheckBox *box : QList<QCheckBox *>{p.recurring, p.alerts} + p.categories)
        connect(box, &QCheckBox::toggled, this, &ExportWizardController::calOptionsChanged);
    connect(p.sinceDate, &QDateEdit::dateChanged, this, &ExportWizardController::calOptionsChanged);
    onChoice(p.attendees, [this](int) { calOptionsChanged(); });
    // `activated` fires only when the user picks an entry, not on setCurrentIndex, so refilling
    // the list cannot open the creation window.
    connect(p.calendar, &QComboBox::activated, this, [this](int index) {
        // The entry for a new calendar is recognised by being last, which is where
        // fillStoreDropDown puts it.
        if (index == m_calPanes.calendar->count() - 1)
            calendarCreation_openWindow();
        else
            calendarChanged();
    });
}

void ExportWizardController::calOptionsLoadFromCache()
{
    CalendarPanes &p = m_calPanes;
    // Selects the stored calendar by title; if no calendar has that title any more, "Select One"
    // is shown.
    fillCalendarDropDown(m_settings.objectForKey(kCalendarName, true).toString());
    p.fromAnyDate->setChecked(!m_settings.boolForKey(kUseDate, true));
    const QDate since = m_settings.dayForKey(kSinceDate, true);
    if (since.isValid())
        p.sinceDate->setDate(since);
    p.recurring->setChecked(!m_settings.boolForKey(kIgnoreRecurring, true));
    p.alerts->setChecked(!m_settings.boolForKey(kIgnoreReminders, true));
    uint32_t categories = uint32_t(m_settings.integerForKey(kCategories, true));
    // A mask of 0 is read as every label. 0xFFFF has more bits than there are boxes; the loop
    // below looks only at bits that have one.
    if (categories == 0)
        categories = 0xFFFF; // every box on
    // A mask of 5 (bits 0 and 2) ticks None and Blue and clears the rest.
    for (int bit = 0; bit < p.categories.size(); ++bit)
        p.categories[bit]->setChecked(categories & (1u << bit));
    if (QAbstractButton *b = p.attendees->button(m_settings.boolForKey(kIgnoreAttendees, true) ? 1 : 0))
        b->setChecked(true);
    // Set directly because `toggled` is not connected yet when the page is built, so
    // changedImportAll does not run for the loaded value.
    p.sinceText->setEnabled(!p.fromAnyDate->isChecked());
    p.sinceDate->setEnabled(!p.fromAnyDate->isChecked());
}

void ExportWizardController::changedImportAll()
{
    const bool anyDate = m_calPanes.fromAnyDate->isChecked();
    m_calPanes.sinceText->setEnabled(!anyDate);
    m_calPanes.sinceDate->setEnabled(!anyDate);
    calOptionsChanged();
}

// Writes every option on each call, whichever one changed, so the settings always match the page
// as a whole. The calendar's name is not among them; calendarChanged stores that.
void ExportWizardController::calOptionsChanged()
{
    const CalendarPanes &p = m_calPanes;
    uint32_t categories = 0;
    for (int bit = 0; bit < p.categories.size(); ++bit) {
        if (p.categories[bit]->isChecked())
            categories |= 1u << bit;
    }
    m_settings.setBool(kUseDate, !p.fromAnyDate->isChecked());
    m_settings.setDay(kSinceDate, p.sinceDate->date());
    m_settings.setBool(kIgnoreRecurring, !p.recurring->isChecked());
    m_settings.setBool(kIgnoreReminders, !p.alerts->isChecked());
    m_settings.setInteger(kCategories, categories);
    m_settings.setBool(kIgnoreAttendees, p.attendees->checkedId() == 1);
    m_settings.synchronizeSettings();
}

// Refills a drop-down with the local store's calendars. The rows are "Select One", a separator,
// the calendars from row 2, another separator and `newLabel` last; with two calendars that puts
// `newLabel` at row 5. Only calendar rows carry an identifier as data, which is how callers tell
// them from the others. `chosen` picks the row to select.
void ExportWizardController::fillStoreDropDown(
    QComboBox *combo, bool reminders, bool swatches,
    const std::function<bool(const QString &title, const QString &identifier)> &chosen,
    const QString &newLabel)
{
    // Keeps the combo's signals quiet while it is emptied and refilled.
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItem(tr_("Select One"));
    combo->insertSeparator(1);
    int selected = 0;
    const auto kind =
        reminders ? platform::CalendarStore::Kind::Reminders : platform::CalendarStore::Kind::Events;
    for (const platform::CalendarStoreCalendar &c :
         platform::CalendarStore(calendarStoreFolder()).calendars(kind)) {
        // A calendar without a colour gets a white swatch, not the empty frame that an invalid
        // colour would give.
        if (swatches)
            combo->addItem(swatch(c.color.isEmpty() ? QColor(Qt::white) : QColor(c.color)), c.title,
                           c.identifier);
        else
            combo->addItem(c.title, c.identifier);
        // 0 means nothing has matched yet, so the first match wins when two calendars share a
        // title. With no match the selection stays on "Select One".
        if (selected == 0 && chosen(c.title, c.identifier))
            selected = combo->count() - 1;
    }
    combo->insertSeparator(combo->count());
    combo->addItem(newLabel);
    combo->setCurrentIndex(selected);
}

// An empty title matches no calendar, so passing one resets the list to "Select One".
void ExportWizardController::fillCalendarDropDown(const QString &title)
{
    fillStoreDropDown(
        m_calPanes.calendar, false, true,
        [&title](const QString &t, const QString &) { return !title.isEmpty() && t == title; },
        tr_("New Calendar (recommended)"));
}

// Remembers the selected calendar. Rows without an identifier, such as "Select One", return early
// and leave the stored name as it was.
void ExportWizardController::calendarChanged()
{
    const QComboBox *combo = m_calPanes.calendar;
    if (combo->currentData().toString().isEmpty())
        return;
    // The title is stored, not the identifier, because fillCalendarDropDown looks the calendar up
    // by title.
    m_settings.setObject(kCalendarName, combo->currentText());
    m_settings.synchronizeSettings();
}

// Makes the calendar, selects it and remembers it. True tells the window to close. A blank title
// never reaches the store and ends in the same alert as a failed creation.
bool ExportWizardController::calendarCreation_done(const QString &title, const QColor &color)
{
    QString error;
    const std::optional<platform::CalendarStoreCalendar> made =
        title.trimmed().isEmpty()
            ? std::nullopt
            : platform::CalendarStore(calendarStoreFolder())
                  .createCalendar(title.trimmed(), platform::CalendarStore::Kind::Events, &error,
                                  color.isValid() ? color.name(QColor::HexRgb) : QString());
    if (!made) {
        showAlert(false, "Unable to create calendar",
                  "Make sure the name does not exist already.\n\nIf problems persist, try "
                  "using the Calendar application to create the new calendar");
        return false;
    }
    // Reads the store again so that the new calendar is in the list; nothing is preselected, as
    // the lookup below goes by identifier and not by title.
    fillCalendarDropDown(QString());
    QComboBox *combo = m_calPanes.calendar;
    const int index = combo->findData(made->identifier);
    if (index >= 0)
        combo->setCurrentIndex(index);
    // setCurrentIndex does not raise `activated`, so the name has to be stored by an explicit
    // call.
    calendarChanged();
    return true;
}

// Runs modally: exec does not return until the window closes, so the lambdas can hold the local
// variables by reference.
void ExportWizardController::calendarCreation_openWindow()
{
    QDialog window(this);
    window.setObjectName(QStringLiteral("calendarCreateWindow"));
    window.setWindowTitle(tr_("New Calendar"));
    auto *layout = new QFormLayout(&window);
    auto *name = new QLineEdit(&window);
    name->setObjectName(QStringLiteral("newCalendarName"));
    QColor colour(0x40, 0x70, 0xE0);
    auto *colourButton = new QPushButton(&window);
    colourButton->setObjectName(QStringLiteral("newCalendarColor"));
    colourButton->setIcon(swatch(colour));
    connect(colourButton, &QPushButton::clicked, &window, [&] {
        const QColor chosen = QColorDialog::getColor(colour, &window, tr_("Calendar colour"));
        // Cancelling the colour dialog returns an invalid colour; the previous one is then kept.
        if (chosen.isValid()) {
            colour = chosen;
            colourButton->setIcon(swatch(colour));
        }
    });
    layout->addRow(tr_("Name:"), name);
    layout->addRow(tr_("Colour:"), colourButton);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &window);
    layout->addRow(buttons);
    // Done keeps the window open when the calendar cannot be made.
    connect(buttons, &QDialogButtonBox::accepted, &window, [&] {
        if (calendarCreation_done(name->text(), colour))
            window.accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
    // After a cancel the combo still stands on the new-calendar row. The list goes back to "Select
    // One" and the stored name is dropped, so an earlier choice is not brought back.
    if (window.exec() != QDialog::Accepted) {
        fillCalendarDropDown(QString());
        m_settings.removeObjectForKey(kCalendarName);
        m_settings.synchronizeSettings();
    }
}

// Takes the options from the widgets, not from the settings.
std::unique_ptr<ExportJob> ExportWizardController::makeCalendarJob()
{
    const CalendarPanes &p = m_calPanes;
    CalendarExportOptions options;
    options.psts = m_psts;
    options.storeFolder = calendarStoreFolder();
    // Empty while "Select One" or the new-calendar row is current, as those rows carry no data.
    options.calendarIdentifier = p.calendar->currentData().toString();
    options.anyDate = p.fromAnyDate->isChecked();
    // The since-date's midnight in the zone dates are shown in.
    options.since =
        SeriesTimeZone::fromZone(HelperClass::displayTimeZone(false)).toUtc(p.sinceDate->date(), 0);
    options.ignoreRecurring = !p.recurring->isChecked();
    options.ignoreAlarms = !p.alerts->isChecked();
    // Built like the mask in calOptionsChanged. With no box ticked it stays 0 here; only loading
    // turns 0 into every label.
    options.categories = 0;
    for (int bit = 0; bit < p.categories.size(); ++bit) {
        if (p.categories[bit]->isChecked())
            options.categories |= 1u << bit;
    }
    options.ignoreAttendees = p.attendees->checkedId() == 1;
    return std::make_unique<CalendarExport>(std::move(options));
}

// The order of the tests decides the text: stopped first, then incomplete, then nothing found. A
// run that exported nothing but had one unreadable folder therefore says "Not every appointment",
// not "No appointment was found".
void ExportWizardController::fillCalendarSummary(const ExportSummary &summary)
{
    ui->summaryResult->setText(
        summary.result == ExportSummary::Cancelled
            ? tr_("The export was stopped before it finished. The appointments exported so "
                  "far have been kept.")
        : !summary.complete()                   ? tr_("Not every appointment could be exported; see below.")
        : summary.result == ExportSummary::Fail ? tr_("No appointment was found to export.")
                                                : tr_("Your appointments have been exported."));
    fillSummaryFigures(summary, "Appointments exported:",
                       "%i folders could not be read; %i appointments could not be exported.",
                       "The appointments of %i of those folders could not be counted.");
    // The title comes from the drop-down as it stands now, so the selection must still be the one
    // the job was made with.
    ui->summaryInstructions->setText(platform::format(
        tr_("The appointments are in the calendar \"%@\" of the folder %@, which khal and vdirsyncer read."),
        {m_calPanes.calendar->currentText(), calendarStoreFolder()}));
    ui->showFilesButton->setVisible(true);
}
