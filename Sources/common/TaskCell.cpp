// TaskCell.cpp: the task cell's texts, colours and layout.
#include "TaskCell.h"

#include "CellViews.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "PercentagePie.h"
#include "SystemLook.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

namespace
{

// Fills a list cell with a task's subject, dates, completion pie and check mark, and colours it
// for a normal or a selected row. populateTask takes the texts from taskLines, which gives each
// date line a colour role instead of a colour. The roles and the completed flag are kept in the
// cell, so updateColorsForBackgroundStyle can recolour it without the task when the row style or
// the palette changes. Populating applies the normal colours, so a selected row needs
// setBackgroundStyle after it.
QString localized(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// A task's dates are dates, not instants: the same day in every zone.
QString longDate(const QDateTime &date)
{
    return HelperClass::formatDay(HelperClass::dayOfStoredDate(date), HelperClass::DateStyle::Long);
}

// A check mark of `size` points in `color` (the menu's "on" mark).
// The check mark of a completed task, drawn once per colour and pixel ratio (a list draws it
// row after row).
QPixmap checkMark(int size, const QColor &color, qreal ratio)
{
    // The key holds everything the drawing depends on; leaving one part out would return a mark of
    // the wrong size, colour or sharpness.
    const QString key = QStringLiteral("pststrell-check-%1-%2-%3").arg(size).arg(color.rgba()).arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // The pixmap has size times ratio pixels, 28 x 28 for 14 points at ratio 2, while the painter
    // goes on working in points.
    pixmap = QPixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(size * 0.2, size * 0.55);
    path.lineTo(size * 0.42, size * 0.78);
    path.lineTo(size * 0.82, size * 0.25);
    painter.strokePath(path, QPen(color, size / 7.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The drawing must be finished before the pixmap is shared with the cache.
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

TaskCell::TaskCell(QWidget *parent)
    : QWidget(parent), m_subjectField(helpers::newTextLine(this, 13, true)),
      m_dateField(helpers::newTextLine(this, 11)), m_dueDateField(helpers::newTextLine(this, 11)),
      m_checkImg(new QLabel(this)), m_pieView(new PercentagePie(this))
{
    m_pieView->setFixedSize(16, 16);
    m_checkImg->setFixedSize(14, 14);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setHorizontalSpacing(6);
    layout->setVerticalSpacing(0);
    layout->addWidget(m_pieView, 0, 0, Qt::AlignCenter);
    layout->addWidget(m_subjectField, 0, 1);
    layout->addWidget(m_checkImg, 0, 2, Qt::AlignCenter);
    layout->addWidget(m_dateField, 1, 1, 1, 2);
    layout->addWidget(m_dueDateField, 2, 1, 1, 2);
    // The text column takes the spare width, and the empty row 3 takes the spare height, which
    // keeps the three lines together at the top.
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(3, 1);
}

TaskCell::Lines TaskCell::taskLines(const Task &task, const QDateTime &now)
{
    Lines lines;
    QString started, completed;
    // The comparison is strict, so a start exactly at `now` still reads "Starts on".
    if (task.startDate.isValid())
        started = platform::format(localized(task.startDate < now ? "Started on %@" : "Starts on %@"),
                                   {longDate(task.startDate)});
    if (task.completionDate.isValid())
        completed = platform::format(localized("Completed on %@"), {longDate(task.completionDate)});
    // With both dates set, the two finished sentences are joined through a localized pattern, so a
    // translation can change the order or the punctuation.
    if (task.startDate.isValid() && task.completionDate.isValid())
        lines.dateLine = platform::format(localized("%@. %@"), {started, completed});
    else if (task.startDate.isValid())
        lines.dateLine = started;
    else if (task.completionDate.isValid())
        lines.dateLine = completed;
    else {
        lines.dateLine = localized("No start/end dates set.");
        lines.dateColor = LineColor::Secondary;
    }
    if (task.dueDate.isValid()) {
        lines.dueLine = platform::format(localized("Due on %@"), {longDate(task.dueDate)});
        // Status 2 is the value populateTask treats as completed; such a task is not shown as
        // overdue however old its due date is.
        lines.dueColor = task.dueDate < now && task.status != 2 ? LineColor::Overdue : LineColor::Label;
    } else {
        lines.dueLine = localized("No due date set.");
        lines.dueColor = LineColor::Secondary;
    }
    return lines;
}

QColor TaskCell::colorFor(LineColor role, const QPalette &palette)
{
    switch (role) {
    case LineColor::Secondary:
        return helpers::secondaryLabelColor(palette);
    case LineColor::Overdue:
        return helpers::systemRedColor();
    case LineColor::Label:
        // Leaves the switch for the shared return below, which also serves a value outside the
        // enum.
        break;
    }
    return helpers::labelColor(palette);
}

void TaskCell::populateTask(const Task &task)
{
    m_pieView->setPercentage(task.percentComplete);
    m_subjectField->setText(task.subject);
    m_dateField->hide();
    m_dueDateField->hide();
    // Set before the colours are updated, because that step draws the check mark only for a
    // completed task. A cell filled again with an unfinished task must drop the mark of the
    // earlier one.
    m_completed = task.status == 2;
    if (!m_completed)
        m_checkImg->clear(); // drawn with the colours below
    const Lines lines = taskLines(task, QDateTime::currentDateTimeUtc());
    m_dateField->setText(lines.dateLine);
    m_dateFieldColor = lines.dateColor;
    m_dateField->show();
    m_dueDateField->setText(lines.dueLine);
    m_dueDateFieldColor = lines.dueColor;
    m_dueDateField->show();
    updateColorsForBackgroundStyle(helpers::BackgroundNormal);
}

void TaskCell::updateColorsForBackgroundStyle(int style)
{
    if (style == helpers::BackgroundEmphasized) {
        const QColor white = helpers::selectedTextColor(palette());
        for (QLabel *label : {m_subjectField, m_dateField, m_dueDateField})
            helpers::setTextColor(label, white);
        // The pie and the check mark stay visible on the accent colour of a selected row.
        QPalette onAccent = palette();
        onAccent.setColor(QPalette::Highlight, white);
        m_pieView->setPalette(onAccent);
        // The colour is part of the pixmap, so a palette change alone would not recolour the mark;
        // it is set again in both styles.
        if (m_completed)
            m_checkImg->setPixmap(checkMark(14, white, devicePixelRatioF()));
        return;
    }
    // An empty palette removes the accent override of a selected row and lets the pie inherit its
    // colours again.
    m_pieView->setPalette(QPalette());
    if (m_completed)
        m_checkImg->setPixmap(checkMark(14, helpers::labelColor(palette()), devicePixelRatioF()));
    helpers::setTextColor(m_subjectField, helpers::labelColor(palette()));
    helpers::setTextColor(m_dateField, colorFor(m_dateFieldColor, palette()));
    helpers::setTextColor(m_dueDateField, colorFor(m_dueDateFieldColor, palette()));
}

void TaskCell::changeEvent(QEvent *event)
{
    // The labels hold text colours set on their own palettes, which do not follow a change of the
    // cell's palette, so they are worked out again for the current style. This changes only the
    // palettes of the children, so it does not call itself again.
    if (event->type() == QEvent::PaletteChange)
        updateColorsForBackgroundStyle(m_backgroundStyle);
    QWidget::changeEvent(event);
}

void TaskCell::setBackgroundStyle(int style)
{
    // Remembered so that a later palette change recolours the cell in the same style.
    m_backgroundStyle = style;
    updateColorsForBackgroundStyle(style);
}
