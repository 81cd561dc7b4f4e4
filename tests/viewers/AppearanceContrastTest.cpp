// AppearanceContrastTest.cpp: every viewer in the four appearances, the content light or dark (the
// content mode) under the interface's light or dark palette (the interface mode). For each text a
// viewer shows, the colour it paints the text in (read from the view's computing half, or from the
// palette of the widget that draws it) must read at 4.5:1 or more against the colour actually
// painted behind it, taken from a picture of the view (the most frequent colour of the text's
// place), and the text must be painted in that colour. The viewers stay open while the modes
// change, so they are seen to follow each change as it happens.
#include "ViewerTestSupport.h"
#include "WidgetTesting.h"

#include "AddressBookPerson.h"
#include "AppointmentViewController.h"
#include "CalendarViewController.h"
#include "ColorMath.h"
#include "ContactCardController.h"
#include "ContactViewController.h"
#include "FullMessageView.h"
#include "MessageHeaderView.h"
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
#include <QCoreApplication>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>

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
// valid, is the colour the view says it paints behind the text.
struct PaintedText {
    QString what;
    QRectF rect;
    QColor color;
    QColor background = QColor();
};

// The most frequent colour of `rect` in `shot`: what lies behind a text there.
QColor dominantColor(const QImage &shot, const QRectF &rect)
{
    const QRect r = rect.toAlignedRect().intersected(shot.rect());
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int bestCount = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = shot.pixel(x, y) | 0xff000000u;
            const int n = ++counts[p];
            if (n > bestCount) {
                best = p;
                bestCount = n;
            }
        }
    }
    return QColor::fromRgb(best);
}

// Checks every text against the picture; returns how many were checked.
int expectReadable(const QImage &shot, const QList<PaintedText> &texts)
{
    int checked = 0;
    for (const PaintedText &t : texts) {
        if (t.rect.width() < 2 || t.rect.height() < 2)
            continue;
        const QColor behind = dominantColor(shot, t.rect);
        const std::string where =
            t.what.toStdString() + " " + t.color.name().toStdString() + " on " + behind.name().toStdString();
        EXPECT_GE(helpers::contrastWithColor(t.color, behind), 4.5) << where;
        EXPECT_GT(qtsupport::countNear(shot, t.color, t.rect, 48), 0) << "painted in its colour: " << where;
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
                            shownRect(list->viewport(), root, list->visualItemRect(item)), color});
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

// One file with what the viewers show: a message with many recipients, a contact with many
// fields, and a calendar with appointments on a weekday (today), a Saturday and over three days.
struct Store {
    pf::Store store;
    uint32_t inbox = 0, message = 0, contact = 0, calendar = 0;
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
        const QString path = modeltest::writeStore(store, QStringLiteral("appearance"));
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

bool followsContent(const QWidget *w, const Appearance &a)
{
    return helpers::isDarkPalette(w->palette()) == (a.contentMode == 2);
}

} // namespace

// Each viewer, in each appearance, measured on what it draws.
TEST(AppearanceContrast, EveryViewerReadableInEachAppearance)
{
    PSTPreferencesController::installAppearance();
    const DisplayZone zone("UTC");
    const NowAt now(QDateTime(QDate(2024, 3, 13), QTime(12, 0), Qt::UTC));
    PSTPreferencesController::sharedController()->setCalendarWeekStartsOn(1);
    Store s;
    ASSERT_TRUE(s.open());

    // The viewers, opened once; the modes change under them.
    itemviewers::ContactViewController contactViewer;
    contactViewer.resize(600, 500);
    contactViewer.show();
    QSignalSpy contactShown(&contactViewer, &itemviewers::ItemViewerBase::loadShown);
    contactViewer.loadNewContact(
        std::dynamic_pointer_cast<PSTContact>(PSTItem::itemWithPSTFile(s.file, s.contact, s.inbox)));
    ASSERT_TRUE(contactShown.wait(20000));

    QTemporaryDir book;
    ASSERT_TRUE(book.isValid());
    const QString bookPath = book.path();
    helpers::setContactCardFactory([bookPath](const platform::ABPerson &p, QWidget *popup) -> QWidget * {
        return new itemviewers::ContactCardController(p, popup, bookPath);
    });
    platform::ABPerson person;
    person.card.setFormattedName(QStringLiteral("Grace Hopper"));
    person.card.setEmails({{QStringLiteral("grace@example.com"), {QStringLiteral("work")}}});
    person.card.setPhones({{QStringLiteral("+1 555 0100"), {QStringLiteral("cell")}}});
    person.card.setBirthday(QDate(1906, 12, 9));
    QWidget anchor;
    anchor.resize(300, 100);
    anchor.show();
    QPointer<QWidget> card = helpers::showInPopoverFromView(person, &anchor, Qt::BottomEdge, true);
    ASSERT_TRUE(card);
    card->hide(); // shown again in each appearance: one pop-up at a time takes the mouse

    CalendarViewController calendar;
    calendar.resize(1100, 800);
    calendar.show();
    CalendarMonthView *month = calendar.calendarMonthView();
    const int before = month->loader()->answered();
    calendar.setAppointments(s.appointments);
    ASSERT_TRUE(qtsupport::waitFor(
        [&] { return month->loader()->answered() > before && !month->loader()->isLoading(); }));
    ASSERT_EQ(month->dateForCalendar(), QDate(2024, 3, 1));

    QWidget messageWindow;
    messageWindow.resize(700, 500);
    auto *messageViewer = new FullMessageView(&messageWindow);
    messageViewer->resize(700, 500);
    messageWindow.show();
    messageViewer->loadMessage(viewertest::messageOf(s.file, s.message));
    ASSERT_TRUE(viewertest::waitForLoaded(messageViewer));
    MessageHeaderView *header = messageViewer->header();

    for (const Appearance &a : kAppearances) {
        SCOPED_TRACE(a.name);
        apply(a);
        const QString tag = QString::fromLatin1(a.name);

        EXPECT_TRUE(followsContent(&contactViewer, a));
        EXPECT_GT(expectReadable(qtsupport::grab(&contactViewer, QStringLiteral("contact-viewer-") + tag),
                                 widgetTexts(&contactViewer)),
                  8);

        card->show();
        EXPECT_TRUE(followsContent(card, a));
        const QList<PaintedText> cardTexts = widgetTexts(card);
        EXPECT_TRUE(std::any_of(cardTexts.begin(), cardTexts.end(), [](const PaintedText &t) {
            return t.what.contains(QLatin1String("Birthday"));
        }));
        EXPECT_GT(expectReadable(qtsupport::grab(card, QStringLiteral("contact-card-") + tag), cardTexts), 4);
        card->hide();

        // Month: a click on today's bar opens the appointment's pop-up.
        calendar.changedViewType(2);
        EXPECT_TRUE(followsContent(&calendar, a));
        QImage shot = qtsupport::grab(&calendar, QStringLiteral("calendar-month-") + tag);
        EXPECT_GT(expectReadable(shot, monthTexts(month, &calendar) + widgetTexts(&calendar)), 35);
        const QList<CalendarMonthView::OccRect> bars = month->occurrenceRects();
        ASSERT_FALSE(bars.isEmpty());
        month->highlightAppointmentSeries(nullptr); // a click on a selected bar would clear it
        QTest::mouseClick(month, Qt::LeftButton, {}, bars.first().rect.center().toPoint());
        QFrame *popover = calendar.popover();
        ASSERT_TRUE(qtsupport::waitFor([&] { return popover->isVisible(); }));
        EXPECT_TRUE(followsContent(popover, a));
        EXPECT_GT(expectReadable(qtsupport::grab(popover, QStringLiteral("appointment-popover-") + tag),
                                 widgetTexts(popover)),
                  5);
        popover->hide();

        // Week, then day with its list, a row of it selected.
        calendar.changedViewType(1);
        CalendarMultiDayView *week = calendar.calendarWeekView();
        week->calendarContentView()->scrollToWeekOfDate(QDate(2024, 3, 13), false);
        ASSERT_TRUE(qtsupport::waitFor([&] {
            return !week->loader()->isLoading() &&
                   !week->calendarContentView()->entriesForDate(QDate(2024, 3, 16)).isEmpty();
        }));
        shot = qtsupport::grab(&calendar, QStringLiteral("calendar-week-") + tag);
        EXPECT_GT(expectReadable(shot, multiDayTexts(week, &calendar) + widgetTexts(&calendar)), 12);

        calendar.changedViewType(0);
        CalendarDayController *day = calendar.calendarDayViewController();
        day->multiDayView()->calendarContentView()->scrollToDate(QDate(2024, 3, 13), false);
        ASSERT_TRUE(qtsupport::waitFor([&] { return day->rows().size() == 2 && day->rows()[1].entry; }));
        day->dayList()->setCurrentRow(1);
        popover->hide();
        shot = qtsupport::grab(&calendar, QStringLiteral("calendar-day-") + tag);
        EXPECT_GT(
            expectReadable(shot, multiDayTexts(day->multiDayView(), &calendar) + widgetTexts(&calendar)), 6);

        // The message header, an address of To under the mouse.
        EXPECT_TRUE(followsContent(header, a));
        std::pair<int, int> hovered{-1, -1};
        for (const HeaderItem &item : header->currentLayout().items) {
            if (item.kind == HeaderItem::Address && item.group == 1) {
                hovered = {item.group, item.index};
                QMouseEvent move(QEvent::MouseMove, item.rect.center(),
                                 header->mapToGlobal(item.rect.center()), Qt::NoButton, Qt::NoButton,
                                 Qt::NoModifier);
                QCoreApplication::sendEvent(header, &move);
                break;
            }
        }
        ASSERT_NE(hovered.first, -1);
        EXPECT_GT(expectReadable(qtsupport::grab(header, QStringLiteral("message-header-") + tag),
                                 headerTexts(header, header, hovered)),
                  6);
    }
    if (card)
        card->close();
    helpers::setContactCardFactory(nullptr);
    PSTPreferencesController::sharedController()->setContentMode(1);
    PSTPreferencesController::sharedController()->setInterfaceMode(2);
}
