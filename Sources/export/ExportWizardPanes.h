// ExportWizardPanes.h: the option pages of the notes, calendar and task exports, built in code by
// ExportWizardController+Notes.cpp, +Calendar.cpp and +Tasks.cpp and added to the wizard's page
// stack. The widgets belong to the page (Qt parent); these records only name them. Each control
// has an object name (the field's name) for tests and accessibility.
#pragma once

#include <QList>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QWidget;

// "Step 3: Export method" of the notes export.
struct NotesPane {
    QWidget *page = nullptr;
    QButtonGroup *exportType = nullptr; // 0 one file per note, 1 one mbox file per folder
    QButtonGroup *fileType = nullptr;   // 0 plain text, 1 RTF
    QComboBox *datePopUp = nullptr;     // 0 dates before the text, 1 after it, 2 none
    QButtonGroup *mailDate = nullptr;   // 0 creation time, 1 submit time
    QLabel *sampleText = nullptr;       // its font is the RTF files' font
    QPushButton *fontButton = nullptr;
};

// "Step 3: Export criteria" and "Step 4: Calendar destination" of the calendar export.
struct CalendarPanes {
    QWidget *optionsPage = nullptr;
    QCheckBox *fromAnyDate = nullptr;
    QLabel *sinceText = nullptr;
    QDateEdit *sinceDate = nullptr;
    QCheckBox *recurring = nullptr;
    QCheckBox *alerts = nullptr;
    QList<QCheckBox *> categories;     // bit n: colour label n (0: none or any other)
    QButtonGroup *attendees = nullptr; // 0 add attendee names to the notes, 1 do not

    QWidget *selectionPage = nullptr;
    QComboBox *calendar = nullptr; // "Select One", the calendars (identifier as data), "New Calendar"
    QLabel *storeText = nullptr;   // where the calendars are kept
};

// "Step 3: Export options" of the task export.
struct TasksPane {
    QWidget *page = nullptr;
    QButtonGroup *destinationType = nullptr; // 0 a new list per task folder, 1 the chosen list
    QLabel *listLabel = nullptr;
    QComboBox *list = nullptr; // "Select One", the lists (identifier as data), "New Reminder list"
    QCheckBox *anyDate = nullptr;
    QLabel *startOnLabel = nullptr;
    QDateEdit *startOn = nullptr;
    QCheckBox *ignoreDates = nullptr; // no recurrence
    QCheckBox *ignoreAlarms = nullptr;
    QLabel *storeText = nullptr;
};
