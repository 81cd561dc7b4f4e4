// FontChangeSegment.cpp: which setting the control changes, stepping it, enabling the segments.
#include "FontChangeSegment.h"

#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "PSTPreferencesController.h"
#include "SystemLook.h"

#include <QHBoxLayout>
#include <QToolButton>

// Both buttons are children of this widget and are deleted with it. The preferences object is not
// owned and must outlive the control.
FontChangeSegment::FontChangeSegment(QWidget *parent, PSTPreferencesController *preferences)
    : QWidget(parent),
      m_preferences(preferences ? preferences : PSTPreferencesController::sharedController()),
      m_smaller(new QToolButton(this)), m_bigger(new QToolButton(this))
{
    // Two letters in two sizes; assistive technology reads what each does.
    m_smaller->setText(QStringLiteral("A"));
    m_smaller->setFont(helpers::systemFontOfSize(10));
    m_smaller->setAccessibleName(platform::localizedString(QStringLiteral("Smaller text")));
    m_bigger->setText(QStringLiteral("A"));
    m_bigger->setFont(helpers::systemFontOfSize(15));
    m_bigger->setAccessibleName(platform::localizedString(QStringLiteral("Bigger text")));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton *button : {m_smaller, m_bigger}) {
        button->setFixedSize(28, 24);
        layout->addWidget(button);
    }
    // The numbers passed here are the ones segment() uses: 0 for smaller, 1 for bigger.
    connect(m_smaller, &QToolButton::clicked, this, [this] { clickedSegment(0); });
    connect(m_bigger, &QToolButton::clicked, this, [this] { clickedSegment(1); });
}

QToolButton *FontChangeSegment::segment(int index) const
{
    return index == 0 ? m_smaller : index == 1 ? m_bigger : nullptr;
}

bool FontChangeSegment::isSegmentEnabled(int index) const
{
    const QToolButton *s = segment(index);
    // A button also counts as disabled while the whole control is, because Qt passes the parent's
    // disabled state on to its children.
    return s && s->isEnabled();
}

bool FontChangeSegment::attachedToMainWindow() const
{
    // The name is compared at each call, so it may be set after construction; until then the
    // control acts as one in an item window.
    return objectName() == u"mainWindowFontSegment";
}

FontChangeMainContent *FontChangeSegment::mainContentController() const
{
    return HelperClass::mainContentController();
}

FontChangeItemWindow *FontChangeSegment::itemWindow() const
{
    // The search starts at the control's top-level window and climbs its QObject parents, so the
    // controller may be the window itself or an object that owns it. The nearest match wins.
    for (QObject *o = window(); o; o = o->parent()) {
        if (auto *w = dynamic_cast<FontChangeItemWindow *>(o))
            return w;
    }
    return nullptr;
}

// The main window's control has to ask one yes/no question per kind, while an item window names
// its kind directly. Whatever the source, the result lies between Message and Other, which
// updateAsApropriate relies on.
int FontChangeSegment::currentType() const
{
    if (attachedToMainWindow()) {
        const FontChangeMainContent *main = mainContentController();
        if (!main)
            return Other;
        // The order must follow the Kind enumeration, since the position of an answer is taken as
        // the kind. Should several be true, the lowest kind wins.
        const bool answers[] = {main->loadedItemIsMessage(),    main->loadedItemIsNote(),
                                main->loadedItemIsJournal(),    main->loadedItemIsTask(),
                                main->loadedItemIsContact(),    main->loadedItemIsList(),
                                main->loadedItemIsAppointment()};
        for (int kind = Message; kind <= Appointment; ++kind) {
            if (answers[kind])
                return kind;
        }
        return Other;
    }
    const FontChangeItemWindow *window = itemWindow();
    const int kind = window ? window->fontChangeItemKind() : Other;
    // A number outside the known item kinds is treated as Other rather than passed on.
    return kind >= Message && kind <= Appointment ? kind : Other;
}

std::optional<FontChangeSegment::Target> FontChangeSegment::targetFor(int kind, int activeCalendarView,
                                                                      bool forEnabling)
{
    using P = PSTPreferencesController;
    // Each target pairs a getter and a setter with the step and limits of that setting, so that
    // clicking and enabling work from the same row. The limits here decide when the segments are
    // enabled; they are not applied to the value that a click stores.
    switch (kind) {
    case Message:
        return Target{&P::fontIncreaseForMessage, &P::setFontIncreaseForMessage, 2, -6, 24};
    case Note:
        return Target{&P::fontIncreaseForNote, &P::setFontIncreaseForNote, 1, -2, 18};
    case Journal:
        return Target{&P::fontIncreaseForJournal, &P::setFontIncreaseForJournal, 1, -2, 18};
    case Task:
        return Target{&P::fontIncreaseForTask, &P::setFontIncreaseForTask, 1, -2, 18};
    case Contact:
        return Target{&P::fontIncreaseForContact, &P::setFontIncreaseForContact, 1, -2, 18};
    case DistList:
        return Target{&P::fontIncreaseForDistList, &P::setFontIncreaseForDistList, 1, -2, 18};
    case Appointment:
        return Target{&P::fontIncreaseForAppointment, &P::setFontIncreaseForAppointment, 1, -2, 18};
    default:
        break;
    }
    // Reached for Other and for any number that is not an item kind.
    switch (activeCalendarView) {
    case 0:
        // With view 0 the segments can show the state of the appointment size, yet a click finds
        // no target and changes nothing.
        if (forEnabling)
            return Target{&P::fontIncreaseForAppointment, &P::setFontIncreaseForAppointment, 1, -2, 18};
        return std::nullopt;
    case 1:
        return Target{&P::fontIncreaseForCalDay, &P::setFontIncreaseForCalDay, 1, -2, 18};
    case 2:
        return Target{&P::fontIncreaseForCalWeek, &P::setFontIncreaseForCalWeek, 1, -2, 18};
    case 3:
        return Target{&P::fontIncreaseForCalMonth, &P::setFontIncreaseForCalMonth, 1, -2, 18};
    default:
        return std::nullopt;
    }
}

// The target is looked up afresh at each click, so it follows the item shown now and not the one
// shown at the last update. Outside the main window a control of kind Other gets no target, which
// keeps calendar sizes untouched from there.
void FontChangeSegment::clickedSegment(int segment)
{
    const int kind = currentType();
    std::optional<Target> target;
    if (kind != Other)
        target = targetFor(kind, 0, false);
    else if (attachedToMainWindow() && mainContentController())
        target = targetFor(kind, mainContentController()->activeCalendarView(), false);
    if (target && (segment == 0 || segment == 1)) {
        // The stepped value may pass the limit and is left to the setter: a message size of 23
        // plus 2 asks for 25, one above the maximum of 24.
        const double value = (m_preferences->*target->get)();
        (m_preferences->*target->set)(segment == 0 ? value - target->step : value + target->step);
    }
    // Runs even when nothing was changed, so that the segments match the current item and value
    // afterwards.
    updateAsApropriate();
}

void FontChangeSegment::enableSegments(const Target &target)
{
    // The comparisons are strict, so a segment goes off exactly at its limit. At a message size of
    // -6 "smaller" is disabled; at -5 it is still enabled, though a full step would go past the
    // minimum.
    const double value = (m_preferences->*target.get)();
    m_smaller->setEnabled(value > target.minimum);
    m_bigger->setEnabled(value < target.maximum);
}

// Works in two layers: first the control as a whole, then the single segments by the value of
// their setting. A segment can be used when both layers allow it.
void FontChangeSegment::updateAsApropriate()
{
    const FontChangeMainContent *main = mainContentController();
    if (main && main->tripleSplitViewHidden())
        setEnabled(false);
    else
        setEnabled(!attachedToMainWindow() || (main && main->canChangeFontSize()));
    const int kind = currentType();
    if (kind == Other) {
        updateAsApropriateForCalendarViews();
        return;
    }
    // Dereferencing is allowed because currentType() has ruled out Other here and targetFor() has
    // a row for each remaining kind.
    enableSegments(*targetFor(kind, 0, true));
}

// Without a main content controller, or with a view number outside 0 to 3, the segments keep the
// state they had.
void FontChangeSegment::updateAsApropriateForCalendarViews()
{
    const FontChangeMainContent *main = mainContentController();
    if (!main)
        return;
    if (const auto target = targetFor(Other, main->activeCalendarView(), true))
        enableSegments(*target);
}
