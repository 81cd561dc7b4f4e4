// AppearanceContrastTest.cpp: every view in the four appearances, the content light or dark (the
// content mode) under the interface's light or dark palette (the interface mode): a table of views
// (kViews) crossed with the appearances (kAppearances), each pair a test case of its own name. For
// each text a view shows, the colour it paints the text in (read from the view's computing half, or
// from the palette of the widget that draws it) must read at 4.5:1 or more against the colour
// actually painted behind it, taken from a picture of the view (the most frequent colour of the
// text's place), and the text must be painted in that colour; a selected row reads so on every line
// of pixels across it. The views are opened once for the whole program and stay open while the
// modes change, so they are seen to follow each change as it happens.
//
// A view is added as one row of kViews: its name, the widget that must follow the content mode
// (none for the interface's own views), the function that brings it into the state to measure and
// returns its picture with the texts it paints (widgetTexts gives those of standard widgets), and
// the fewest texts it shows. A view that needs more than the shared file holds adds it to Store, and
// one that must be opened adds it to Views (opened in Views::open).
#include "ViewerTestSupport.h"
#include "WidgetTesting.h"

#include "AddressBookPerson.h"
#include "ApplicationHarness.h"
#include "AppointmentViewController.h"
#include "CalendarViewController.h"
#include "ColorMath.h"
#include "ContactCardController.h"
#include "ContactViewController.h"
#include "FullMessageView.h"
#include "ItemListModel.h"
#include "MainContentController.h"
#include "MessageHeaderView.h"
#include "OutlineTesting.h"
#include "PSTClass.h"
#include "PSTItem.h"
#include "PSTPreferencesController.h"
#include "SystemLook.h"
#include "appointment_support.h"

#include "ItemKinds.h"
#include "PstFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace pf = pstfixture;
using namespace appointment_test;

namespace
{

struct Appearance {
    const char *name;
    qint64 contentMode;   // 2 dark, 1 original (light)
    qint64 interfaceMode; // 2 light, 3 dark
};
constexpr Appearance kAppearances[] = {
    {"light-content-light-interface", 1, 2},
    {"dark-content-light-interface", 2, 2},
    {"light-content-dark-interface", 1, 3},
    {"dark-content-dark-interface", 2, 3},
};

// A text as painted: where (in the picture's coordinates) and in what colour. `background`, when
// valid, is the colour the view says it paints behind the text. `everyLine`: a selected row, which
// must read on each line of pixels across it (a style may shade a part of the selection). `drawn`
// false: a place for text that is empty now (it must still read there once text is put in).
struct PaintedText {
    QString what;
    QRectF rect;
    QColor color;
    QColor background = QColor();
    bool everyLine = false;
    bool drawn = true;
};

// Checks every text against the picture; returns how many were checked.
int expectReadable(const QImage &shot, const QList<PaintedText> &texts)
{
    int checked = 0;
    for (const PaintedText &t : texts) {
        if (t.rect.width() < 2 || t.rect.height() < 2)
            continue;
        const QColor behind = qtsupport::dominantColor(shot, t.rect);
        const std::string where =
            t.what.toStdString() + " " + t.color.name().toStdString() + " on " + behind.name().toStdString();
        EXPECT_GE(helpers::contrastWithColor(t.color, behind), 4.5) << where;
        if (t.drawn) {
            EXPECT_GT(qtsupport::countNear(shot, t.color, t.rect, 48), 0)
                << "painted in its colour: " << where;
        }
        if (t.everyLine) {
            const QRect r = t.rect.toAlignedRect().intersected(shot.rect());
            for (int y = r.top(); y <= r.bottom(); ++y) {
                const QColor line = qtsupport::dominantColor(shot, QRectF(r.left(), y, r.width(), 1));
                EXPECT_GE(helpers::contrastWithColor(t.color, line), 4.5)
                    << where << ", on " << line.name().toStdString() << " at line " << y - r.top() << " of "
                    << r.height();
            }
        }
        if (t.background.isValid()) {
            EXPECT_TRUE(qtsupport::near(behind, t.background, 3))
                << "painted on " << t.background.name().toStdString() << ": " << where;
        }
        ++checked;
    }
    return checked;
}

// The colour of `role` in the group `widget` is drawn with now.
QColor roleColor(const QWidget *widget, QPalette::ColorRole role)
{
    const QPalette::ColorGroup group = widget->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    return widget->palette().color(group, role);
}

// The part of `widget` that shows, in `root`'s coordinates (empty when none does).
QRectF shownRect(const QWidget *widget, const QWidget *root, const QRect &inWidget)
{
    const QRect visible = widget->visibleRegion().boundingRect().intersected(inWidget);
    if (visible.isEmpty())
        return QRectF();
    return QRectF(widget->mapTo(root, visible.topLeft()), visible.size());
}

// The texts of the standard widgets in `root`'s window that show: labels, line edits, buttons, combo
// boxes, text views and list rows, each in the colour its palette gives it (a label with a link: the
// link colour). Labels whose rich text sets colours of its own (the content's) are left out.
QList<PaintedText> widgetTexts(QWidget *root)
{
    QList<PaintedText> out;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        if (w->window() != root->window() || !w->isVisibleTo(root) || !w->isEnabled())
            continue;
        const QString name = QString::fromLatin1(w->metaObject()->className()) + u' ';
        if (auto *label = qobject_cast<QLabel *>(w)) {
            const QString text = label->text();
            if (text.isEmpty() || !label->pixmap().isNull())
                continue;
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
            const bool link = rich && text.contains(QLatin1String("<a "));
            if (rich && !link && text.contains(QLatin1String("color:")))
                continue;
            out.append({name + (rich ? label->text().left(60) : text),
                        shownRect(label, root, label->contentsRect()),
                        roleColor(label, link ? QPalette::Link : label->foregroundRole())});
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            if (!edit->text().isEmpty())
                out.append({name + edit->text(), shownRect(edit, root, edit->rect()),
                            roleColor(edit, QPalette::Text)});
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            if (button->text().isEmpty())
                continue;
            const QPalette::ColorRole role =
                qobject_cast<QCheckBox *>(button) ? QPalette::WindowText : QPalette::ButtonText;
            out.append(
                {name + button->text(), shownRect(button, root, button->rect()), roleColor(button, role)});
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            if (!combo->currentText().isEmpty())
                out.append({name + combo->currentText(), shownRect(combo, root, combo->rect()),
                            roleColor(combo, QPalette::ButtonText)});
        } else if (auto *list = qobject_cast<QListWidget *>(w)) {
            for (int i = 0; i < list->count(); ++i) {
                QListWidgetItem *item = list->item(i);
                const QVariant own = item->data(Qt::ForegroundRole);
                const QColor color = item->isSelected() ? roleColor(list, QPalette::HighlightedText)
                                     : own.isValid()    ? own.value<QBrush>().color()
                                                        : roleColor(list, QPalette::Text);
                out.append({name + item->text().section(u'\n', 0, 0),
                            shownRect(list->viewport(), root, list->visualItemRect(item)), color, QColor(),
                            item->isSelected()});
            }
        } else if (auto *textView = qobject_cast<QTextEdit *>(w)) {
            if (!textView->toPlainText().isEmpty())
                out.append({name + textView->toPlainText().left(40),
                            shownRect(textView->viewport(), root, textView->viewport()->rect()),
                            roleColor(textView, QPalette::Text)});
        }
    }
    return out;
}

// The month view's texts: the title and weekday names, each cell's day number (and "more events"
// text), each bar's text.
QList<PaintedText> monthTexts(CalendarMonthView *month, QWidget *root)
{
    QList<PaintedText> out;
    const QPointF at = month->mapTo(root, QPoint(0, 0));
    const calgeom::MonthMetrics m = month->metrics();
    out.append({QStringLiteral("month title and weekdays"),
                QRectF(0, 0, month->width(), m.gridY).translated(at), helpers::labelColor(month->palette()),
                helpers::windowBackgroundColor(month->palette())});
    const calgeom::MonthLayout layout = month->currentLayout();
    for (int r = 0; r < m.rows; ++r) {
        for (int c = 0; c < 7; ++c) {
            const calgeom::Cell cell{r, c};
            const QRectF strip(m.left(c), m.top(r) + 2, m.right(c) - m.left(c), m.firstLineHeight - 2);
            const QString day = month->grid().dateForCell(cell).toString(Qt::ISODate);
            out.append({QStringLiteral("day ") + day, strip.translated(at), month->textColorForCell(cell),
                        month->backgroundColorForCell(cell)});
            if (layout.hiddenAt(cell))
                out.append({QStringLiteral("more events ") + day,
                            month->rectForMoreButton(cell).translated(at),
                            helpers::labelColor(month->palette()), month->backgroundColorForCell(cell)});
        }
    }
    for (const CalendarMonthView::OccRect &o : month->occurrenceRects()) {
        for (const CalendarShownEntry &e : month->entries()) {
            if (e.entry != o.entry)
                continue;
            const QColor fill = month->barColor(e);
            out.append({QStringLiteral("bar ") + e.subject, o.rect.translated(at),
                        helpers::contrastTextColor(fill), fill});
            break;
        }
    }
    return out;
}

// The week or day view's texts: the hour labels, each day's title, each block's text.
QList<PaintedText> multiDayTexts(CalendarMultiDayView *view, QWidget *root)
{
    QList<PaintedText> out;
    CalendarMultiDayContentView *content = view->calendarContentView();
    const QRect axis(0, content->geometry().top(), content->geometry().left(), content->height());
    out.append({QStringLiteral("hour labels"), QRectF(view->mapTo(root, axis.topLeft()), axis.size()),
                view->hourLabelColor(), helpers::windowBackgroundColor(view->palette())});
    const QPointF at = content->mapTo(root, QPoint(0, 0));
    const calgeom::DayMetrics m = content->metrics();
    const double w = content->dayWidth();
    for (int i = 0; i < content->daysShown(); ++i) {
        const QDate day = content->firstDateShown().addDays(i);
        const double left = i * w;
        out.append({QStringLiteral("title ") + day.toString(Qt::ISODate),
                    QRectF(left + 5, 0, w - 10, m.allDayTop() - 1).translated(at),
                    content->titleColorForDay(day), helpers::textBackgroundColor(content->palette())});
        const QList<calgeom::DayBlock> blocks = content->blocksForDate(day);
        const QList<CalendarShownEntry> entries = content->entriesForDate(day);
        for (int b = 0; b < blocks.size() && b < entries.size(); ++b) {
            const QColor fill = content->blockColor(entries[b], day);
            out.append({QStringLiteral("block ") + entries[b].subject,
                        content->rectForBlock(day, blocks[b]).adjusted(2, 3, -3, -3).translated(at),
                        helpers::contrastTextColor(fill), fill});
        }
    }
    return out;
}

// The header's texts, with the address at `hovered` (group, index) under the mouse.
QList<PaintedText> headerTexts(MessageHeaderView *header, QWidget *root, std::pair<int, int> hovered)
{
    QList<PaintedText> out;
    const QPointF at = header->mapTo(root, QPoint(0, 0));
    for (const HeaderItem &item : header->currentLayout().items) {
        if (item.kind == HeaderItem::Photo || item.rect.width() <= 0)
            continue;
        const bool isHovered =
            item.kind == HeaderItem::Address && item.group == hovered.first && item.index == hovered.second;
        out.append({QStringLiteral("header ") + item.text, item.rect.translated(at),
                    header->textColorFor(item, isHovered),
                    isHovered ? helpers::controlAccentColor(header->palette()) : header->backgroundColor()});
    }
    return out;
}

// The item list's rows that show: each row's text in the colour of its state (a selected row's on
// every line across it, less the line drawn under each row), and the paper clip of a selected
// message, which the selected text's colour shows on the selection too.
QList<PaintedText> itemListTexts(MainContentController *c, QWidget *root)
{
    QList<PaintedText> out;
    QTreeView *view = c->itemsTableView();
    const ItemListModel *model = c->itemListModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const QRect rect = view->visualRect(index);
        const ItemListModel::RowTexts t = model->rowTexts(row);
        if (rect.isEmpty() || t.kind == ItemListModel::RowKind::Title)
            continue;
        const bool selected = view->selectionModel()->isSelected(index);
        const QColor color = roleColor(view, selected ? QPalette::HighlightedText : QPalette::Text);
        out.append({QStringLiteral("item row ") + t.line1 + u' ' + t.line2,
                    shownRect(view->viewport(), root, rect.adjusted(0, 0, 0, -1)), color, QColor(),
                    selected});
        if (selected && t.kind == ItemListModel::RowKind::Message && t.attachment)
            out.append({QStringLiteral("paper clip of the selected row"),
                        shownRect(view->viewport(), root, ItemRowDelegate::clipRect(rect)), color});
    }
    return out;
}

// The folder outline's rows that show, each in the colour of its state.
QList<PaintedText> outlineTexts(QTreeView *outline, QWidget *root, const QModelIndex &parent = {})
{
    QList<PaintedText> out;
    const QAbstractItemModel *model = outline->model();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        const QRect rect = outline->visualRect(index);
        if (!rect.isEmpty()) {
            const bool selected = outline->selectionModel()->isSelected(index);
            const QVariant own = index.data(Qt::ForegroundRole);
            const QColor color = selected        ? roleColor(outline, QPalette::HighlightedText)
                                 : own.isValid() ? own.value<QBrush>().color()
                                                 : roleColor(outline, QPalette::Text);
            out.append({QStringLiteral("folder ") + index.data().toString(),
                        shownRect(outline->viewport(), root, rect), color, QColor(), selected});
        }
        if (outline->isExpanded(index))
            out += outlineTexts(outline, root, index);
    }
    return out;
}

// One file with what the viewers show: a message with many recipients, a contact with many
// fields, and a calendar with appointments on a weekday (today), a Saturday and over three days.
struct Store {
    pf::Store store;
    uint32_t inbox = 0, message = 0, contact = 0, calendar = 0;
    QString path;
    PSTFile::Ptr file;
    QList<PSTAppointment::Ptr> appointments;

    Store()
    {
        pf::Folder &in = store.addFolder(store.ipmSubtree(), "Inbox");
        inbox = in.nid;
        pf::Message &mail = pf::mail::plain(in, "Quarterly figures", "See the figures.\r\n");
        for (const char *name : {"Bob", "Carol", "Dave"})
            mail.addRecipient(PST_RECIPIENT_TO, name, std::string(name) + "@example.com");
        mail.addRecipient(PST_RECIPIENT_CC, "Erin", "erin@example.com");
        mail.addRecipient(PST_RECIPIENT_CC, "Frank", "frank@example.com");
        mail.addAttachment("figures.txt", pf::Bytes{'4', '2'}, "text/plain");
        message = mail.nid;

        pf::ContactSpec c;
        c.displayName = "Ada Lovelace";
        c.givenName = "Ada";
        c.surname = "Lovelace";
        c.company = "Analytical Engines";
        c.jobTitle = "Countess";
        c.email1 = "ada@example.com";
        c.businessPhone = "+44 20 1234";
        c.mobilePhone = "+44 77 5678";
        c.workStreet = "1 Engine Way";
        c.workCity = "London";
        c.birthday = pf::filetime(1815, 12, 10, 0, 0, 0);
        pf::Message &person = pf::contact(in, c);
        person.set(pf::unicode(0x3A51, "www.ada.example"));
        contact = person.nid;

        pf::Folder &cal = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
        calendar = cal.nid;
        const QTimeZone utc = QTimeZone::utc();
        pf::appointment(cal, single("Standup", at(utc, 2024, 3, 13, 9), at(utc, 2024, 3, 13, 10)));
        pf::appointment(cal, single("Hike", at(utc, 2024, 3, 16, 10), at(utc, 2024, 3, 16, 15)));
        pf::AppointmentSpec trip = single("Trip", at(utc, 2024, 3, 20, 0), at(utc, 2024, 3, 23, 0));
        trip.allDay = true;
        pf::appointment(cal, trip);
    }

    bool open()
    {
        path = modeltest::writeStore(store, QStringLiteral("appearance"));
        file = path.isEmpty() ? nullptr : viewertest::openFile(path);
        if (!file)
            return false;
        const PstFolderPtr record = PSTClass::openFolderFromPst(file->_file()->pst(), calendar, true, false);
        if (!record)
            return false;
        for (uint32_t i = 0; i < record->message_count; ++i)
            if (const PSTAppointment::Ptr a =
                    PSTAppointment::calendarFromFolderHandler(record.get(), file, i))
                appointments.append(a);
        return appointments.size() == 3;
    }
};

struct NowAt {
    explicit NowAt(const QDateTime &instant) { calgeom::setNowForTesting(instant); }
    ~NowAt() { calgeom::setNowForTesting(QDateTime()); }
};

// Sets both modes as the menu items and the preferences do, and lets the views repaint.
void apply(const Appearance &a)
{
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    prefs->setInterfaceMode(a.interfaceMode);
    prefs->setContentMode(a.contentMode);
    QCoreApplication::processEvents();
}

// The views, each opened once with what it shows; the modes change under them. The application
// itself runs on the same file for the views of its main window.
struct Views {
    ApplicationHarness app; // first: it empties the settings the others read
    DisplayZone zone{"UTC"};
    NowAt now{QDateTime(QDate(2024, 3, 13), QTime(12, 0), Qt::UTC)};
    Store s;
    itemviewers::ContactViewController contactViewer;
    QTemporaryDir book;
    QWidget anchor;
    QPointer<QWidget> card;
    CalendarViewController calendar;
    QWidget messageWindow;
    FullMessageView *messageViewer = nullptr;
    AppointmentViewController appointment;
    MainContentController *main = nullptr;

    // The appointment window's notes box that shows (of the series' tab or the occurrence's).
    QWidget *shownNotes() const
    {
        const QList<QWidget *> boxes =
            appointment.findChildren<QWidget *>(QStringLiteral("appointmentNotes"));
        for (QWidget *box : boxes)
            if (box->isVisible())
                return box;
        return nullptr;
    }

    ~Views()
    {
        if (card)
            card->close();
        helpers::setContactCardFactory(nullptr);
    }

    // Opens every view; the reason when one fails.
    QString open()
    {
        PSTPreferencesController::sharedController()->setCalendarWeekStartsOn(1);
        if (!s.open())
            return QStringLiteral("the file");

        contactViewer.resize(600, 500);
        contactViewer.show();
        QSignalSpy contactShown(&contactViewer, &itemviewers::ItemViewerBase::loadShown);
        contactViewer.loadNewContact(
            std::dynamic_pointer_cast<PSTContact>(PSTItem::itemWithPSTFile(s.file, s.contact, s.inbox)));
        if (!contactShown.wait(20000))
            return QStringLiteral("the contact viewer");

        if (!book.isValid())
            return QStringLiteral("the address book's folder");
        helpers::setContactCardFactory([bookPath = book.path()](const platform::ABPerson &p, QWidget *popup) {
            return static_cast<QWidget *>(new itemviewers::ContactCardController(p, popup, bookPath));
        });
        platform::ABPerson person;
        person.card.setFormattedName(QStringLiteral("Grace Hopper"));
        person.card.setEmails({{QStringLiteral("grace@example.com"), {QStringLiteral("work")}}});
        person.card.setPhones({{QStringLiteral("+1 555 0100"), {QStringLiteral("cell")}}});
        person.card.setBirthday(QDate(1906, 12, 9));
        anchor.resize(300, 100);
        anchor.show();
        card = helpers::showInPopoverFromView(person, &anchor, Qt::BottomEdge, true);
        if (!card)
            return QStringLiteral("the contact card");
        card->hide(); // shown again for its cases: one pop-up at a time takes the mouse

        calendar.resize(1100, 800);
        calendar.show();
        CalendarMonthView *month = calendar.calendarMonthView();
        const int before = month->loader()->answered();
        calendar.setAppointments(s.appointments);
        if (!qtsupport::waitFor(
                [&] { return month->loader()->answered() > before && !month->loader()->isLoading(); }) ||
            month->dateForCalendar() != QDate(2024, 3, 1))
            return QStringLiteral("the calendar");

        messageWindow.resize(700, 500);
        messageViewer = new FullMessageView(&messageWindow);
        messageViewer->resize(700, 500);
        messageWindow.show();
        messageViewer->loadMessage(viewertest::messageOf(s.file, s.message));
        if (!viewertest::waitForLoaded(messageViewer))
            return QStringLiteral("the message viewer");

        // The appointment's own window, for an appointment without notes: its notes box is empty.
        const QList<PSTCalendarEntry::Ptr> entries =
            s.appointments.first()->occurrences(QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC),
                                                QDateTime(QDate(2024, 4, 1), QTime(0, 0), Qt::UTC));
        if (entries.isEmpty())
            return QStringLiteral("the appointment's occurrence");
        appointment.resize(600, 700);
        appointment.makeViewForWindow();
        appointment.show();
        appointment.showOccurrence();
        appointment.loadOccurrence(entries.first());
        if (!qtsupport::waitFor([&] { return appointment.extrasLoaded() && shownNotes(); }, 60000))
            return QStringLiteral("the appointment window");

        // The main window: the file's Inbox listed, its message selected with a click.
        if (!app.launch({s.path}) || !(main = outlinetesting::content(app)) ||
            !outlinetesting::selectFolder(main, QStringLiteral("Inbox")))
            return QStringLiteral("the main window");
        QTreeView *list = main->itemsTableView();
        const ItemListModel *model = main->itemListModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->rowTexts(row).kind != ItemListModel::RowKind::Message)
                continue;
            const QModelIndex index = model->index(row, 0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
            if (!qtsupport::waitFor([&] { return list->selectionModel()->isSelected(index); }))
                return QStringLiteral("the selection of the message");
            return QString();
        }
        return QStringLiteral("the message's row");
    }
};

// Gives `target` the keyboard focus as the Tab key does (the window then shows where the focus
// is, and styles mark the focused row); false when it cannot take it.
bool tabTo(QWidget *target)
{
    if (!ApplicationHarness::activate(target->window()))
        return false;
    target->setFocus(Qt::TabFocusReason);
    return qtsupport::waitFor([&] { return target->hasFocus(); });
}

// What a view shows in one appearance: its picture and the texts painted in it.
struct Seen {
    QImage shot;
    QList<PaintedText> texts;
};

Seen contactViewerSeen(Views &v, const QString &tag)
{
    return {qtsupport::grab(&v.contactViewer, tag), widgetTexts(&v.contactViewer)};
}

Seen contactCardSeen(Views &v, const QString &tag)
{
    v.card->show();
    Seen seen{qtsupport::grab(v.card, tag), widgetTexts(v.card)};
    EXPECT_TRUE(std::any_of(seen.texts.begin(), seen.texts.end(),
                            [](const PaintedText &t) { return t.what.contains(QLatin1String("Birthday")); }));
    return seen;
}

Seen calendarMonthSeen(Views &v, const QString &tag)
{
    v.calendar.changedViewType(2);
    return {qtsupport::grab(&v.calendar, tag),
            monthTexts(v.calendar.calendarMonthView(), &v.calendar) + widgetTexts(&v.calendar)};
}

// A click on today's bar of the month opens the appointment's pop-up.
Seen appointmentPopoverSeen(Views &v, const QString &tag)
{
    v.calendar.changedViewType(2);
    CalendarMonthView *month = v.calendar.calendarMonthView();
    const QList<CalendarMonthView::OccRect> bars = month->occurrenceRects();
    EXPECT_FALSE(bars.isEmpty());
    if (bars.isEmpty())
        return {};
    month->highlightAppointmentSeries(nullptr); // a click on a selected bar would clear it
    QTest::mouseClick(month, Qt::LeftButton, {}, bars.first().rect.center().toPoint());
    QFrame *popover = v.calendar.popover();
    EXPECT_TRUE(qtsupport::waitFor([&] { return popover->isVisible(); }));
    EXPECT_TRUE(helpers::isDarkPalette(popover->palette()) ==
                (PSTPreferencesController::sharedController()->contentMode() == 2));
    return {qtsupport::grab(popover, tag), widgetTexts(popover)};
}

Seen calendarWeekSeen(Views &v, const QString &tag)
{
    v.calendar.changedViewType(1);
    CalendarMultiDayView *week = v.calendar.calendarWeekView();
    week->calendarContentView()->scrollToWeekOfDate(QDate(2024, 3, 13), false);
    EXPECT_TRUE(qtsupport::waitFor([&] {
        return !week->loader()->isLoading() &&
               !week->calendarContentView()->entriesForDate(QDate(2024, 3, 16)).isEmpty();
    }));
    return {qtsupport::grab(&v.calendar, tag), multiDayTexts(week, &v.calendar) + widgetTexts(&v.calendar)};
}

// The day with its list, an appointment's row of it selected.
Seen calendarDaySeen(Views &v, const QString &tag)
{
    v.calendar.changedViewType(0);
    CalendarDayController *day = v.calendar.calendarDayViewController();
    day->multiDayView()->calendarContentView()->scrollToDate(QDate(2024, 3, 13), false);
    EXPECT_TRUE(qtsupport::waitFor([&] { return day->rows().size() == 2 && day->rows()[1].entry; }));
    EXPECT_TRUE(tabTo(day->dayList()));
    day->dayList()->setCurrentRow(1);
    v.calendar.popover()->hide();
    return {qtsupport::grab(&v.calendar, tag),
            multiDayTexts(day->multiDayView(), &v.calendar) + widgetTexts(&v.calendar)};
}

// The message header, an address of To under the mouse.
Seen messageHeaderSeen(Views &v, const QString &tag)
{
    MessageHeaderView *header = v.messageViewer->header();
    std::pair<int, int> hovered{-1, -1};
    for (const HeaderItem &item : header->currentLayout().items) {
        if (item.kind == HeaderItem::Address && item.group == 1) {
            hovered = {item.group, item.index};
            QMouseEvent move(QEvent::MouseMove, item.rect.center(), header->mapToGlobal(item.rect.center()),
                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(header, &move);
            break;
        }
    }
    EXPECT_NE(hovered.first, -1);
    return {qtsupport::grab(header, tag), headerTexts(header, header, hovered)};
}

// The appointment's window with its empty notes box: the content's text must read there as on
// the rest of the window (a box left white under dark content does not).
Seen appointmentWindowSeen(Views &v, const QString &tag)
{
    Seen seen{qtsupport::grab(&v.appointment, tag), widgetTexts(&v.appointment)};
    QWidget *notes = v.shownNotes();
    EXPECT_TRUE(notes);
    if (notes)
        seen.texts.append({QStringLiteral("empty notes box"), shownRect(notes, &v.appointment, notes->rect()),
                           helpers::labelColor(v.appointment.palette()), QColor(), false, false});
    return seen;
}

Seen itemListSeen(Views &v, const QString &tag)
{
    QWidget *window = v.app.mainWindow();
    EXPECT_TRUE(ApplicationHarness::activate(window));
    return {qtsupport::grab(window, tag), itemListTexts(v.main, window)};
}

Seen folderOutlineSeen(Views &v, const QString &tag)
{
    QWidget *window = v.app.mainWindow();
    EXPECT_TRUE(tabTo(v.main->outlineView()));
    return {qtsupport::grab(window, tag), outlineTexts(v.main->outlineView(), window)};
}

struct ViewCase {
    const char *name;
    // The widget whose palette follows the content mode; null for the interface's own views.
    QWidget *(*content)(Views &);
    // Brings the view into the state measured; its picture (saved under the tag) and texts.
    Seen (*look)(Views &, const QString &tag);
    int leastTexts;
};

const ViewCase kViews[] = {
    {"contact_viewer", [](Views &v) -> QWidget * { return &v.contactViewer; }, contactViewerSeen, 9},
    {"contact_card", [](Views &v) -> QWidget * { return v.card; }, contactCardSeen, 5},
    {"calendar_month", [](Views &v) -> QWidget * { return &v.calendar; }, calendarMonthSeen, 36},
    {"appointment_popover", [](Views &v) -> QWidget * { return &v.calendar; }, appointmentPopoverSeen, 6},
    {"calendar_week", [](Views &v) -> QWidget * { return &v.calendar; }, calendarWeekSeen, 13},
    {"calendar_day", [](Views &v) -> QWidget * { return &v.calendar; }, calendarDaySeen, 7},
    {"message_header", [](Views &v) -> QWidget * { return v.messageViewer->header(); }, messageHeaderSeen, 7},
    {"appointment_window", [](Views &v) -> QWidget * { return &v.appointment; }, appointmentWindowSeen, 5},
    {"item_list", [](Views &) -> QWidget * { return nullptr; }, itemListSeen, 3},
    {"folder_outline", [](Views &) -> QWidget * { return nullptr; }, folderOutlineSeen, 2},
};

class AppearanceContrast : public ::testing::TestWithParam<std::tuple<int, int>>
{
protected:
    static void SetUpTestSuite()
    {
        PSTPreferencesController::installAppearance();
        s_views = std::make_unique<Views>();
        s_failed = s_views->open();
    }
    static void TearDownTestSuite()
    {
        s_views.reset();
        PSTPreferencesController::sharedController()->setContentMode(1);
        PSTPreferencesController::sharedController()->setInterfaceMode(2);
    }

    static std::unique_ptr<Views> s_views;
    static QString s_failed;
};

std::unique_ptr<Views> AppearanceContrast::s_views;
QString AppearanceContrast::s_failed;

} // namespace

// One view in one appearance, measured on what it draws.
TEST_P(AppearanceContrast, TextsReadable)
{
    ASSERT_TRUE(s_failed.isEmpty()) << "could not open " << s_failed.toStdString();
    const ViewCase &view = kViews[std::get<0>(GetParam())];
    const Appearance &a = kAppearances[std::get<1>(GetParam())];
    apply(a);
    const Seen seen = view.look(*s_views, QString::fromLatin1(view.name).replace(u'_', u'-') + u'-' +
                                              QLatin1String(a.name));
    if (QWidget *content = view.content(*s_views)) {
        EXPECT_EQ(helpers::isDarkPalette(content->palette()), a.contentMode == 2)
            << "follows the content mode";
    }
    EXPECT_GE(expectReadable(seen.shot, seen.texts), view.leastTexts);
    if (s_views->card)
        s_views->card->hide();
    if (QFrame *popover = s_views->calendar.popover())
        popover->hide();
}

INSTANTIATE_TEST_SUITE_P(ViewsInAppearances, AppearanceContrast,
                         ::testing::Combine(::testing::Range(0, int(std::size(kViews))),
                                            ::testing::Range(0, int(std::size(kAppearances)))),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>> &info) {
                             return std::string(kViews[std::get<0>(info.param)].name) + "_in_" +
                                    QString::fromLatin1(kAppearances[std::get<1>(info.param)].name)
                                        .replace(u'-', u'_')
                                        .toStdString();
                         });
