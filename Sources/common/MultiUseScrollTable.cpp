// MultiUseScrollTable.cpp: the property sheet's rows, its measuring and its layout.
#include "MultiUseScrollTable.h"

#include "SystemLook.h"

#include <QEvent>
#include <QLabel>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace
{

// The column names handed to viewForColumn by reloadData. cellIdentifier tests for the label name
// and treats whatever else it gets as the value column.
const QString kLabelColumn = QStringLiteral("label");
const QString kDataColumn = QStringLiteral("data");

constexpr int kMinimumDataWidth = 10; // the value column never gets narrower
// The value height rowHeight starts from; it stays when a row has no text, view, text view or
// line, so a row with just a label is at least 20 points high.
constexpr double kRowWithoutValue = 20;

// An empty string still counts as text, since what is tested is which alternative is held and not
// its length. A rule with an empty caption therefore keeps its gap in rowHeight.
bool hasText(const MultiUseRow::Text &text)
{
    return !std::holds_alternative<std::monostate>(text);
}

} // namespace

// ---- Rows ----

MultiUseRow MultiUseRow::plainText(const QString &label, const QString &text)
{
    MultiUseRow row;
    row.label = label;
    row.text = text;
    return row;
}

MultiUseRow MultiUseRow::styledText(const QString &label, const AttributedString &text)
{
    MultiUseRow row;
    row.label = label;
    row.text = text;
    return row;
}

// The row refers to the view, but once the row is in the sheet, reload takes note of the view and
// the sheet deletes it after no row holds it any more.
MultiUseRow MultiUseRow::clientView(const QString &label, QWidget *view)
{
    MultiUseRow row;
    row.label = label;
    row.view = view;
    return row;
}

// The styled text goes into a field of its own, and that is what makes cellIdentifier choose a
// text view instead of the text field used for styledText.
MultiUseRow MultiUseRow::textViewRow(const QString &label, const AttributedString &text)
{
    MultiUseRow row;
    row.label = label;
    row.textView = text;
    return row;
}

// The height is used unscaled, as the font increment does not touch it; rowHeight raises anything
// below 1 to 1.
MultiUseRow MultiUseRow::spacer(double height)
{
    MultiUseRow row;
    row.separator = height;
    return row;
}

// The gap between caption and line is not set here, so both rowViewForRow and rowHeight fall back
// to the table's default separation unless the caller fills in lineSeparation.
MultiUseRow MultiUseRow::rule(double lineWidth, const Text &caption, const MultiUseMargins &margins,
                              const QColor &color)
{
    MultiUseRow row;
    row.lineWidth = lineWidth;
    row.lineLabel = caption;
    row.lineMargins = margins;
    row.lineColor = color;
    return row;
}

// ---- The table ----

MultiUseInternalTableView::MultiUseInternalTableView(MultiUseScrollTable *sheet, QWidget *parent)
    : QWidget(parent), m_sheet(sheet)
{
    setObjectName(QStringLiteral("tableView"));
    resize(0, 0);
}

// Stores the widths without moving anything. They show after the next noteHeightOfRowsChanged,
// which reloadData also ends with.
void MultiUseInternalTableView::setColumnWidths(int label, int data)
{
    m_labelWidth = label;
    m_dataWidth = data;
}

// Throws away every row's widgets and builds new ones by asking the sheet for each row. The
// sheet's data and the column widths must already be up to date, because the new rows are measured
// at the end with those widths.
void MultiUseInternalTableView::reloadData()
{
    for (Row &row : m_rows) {
        // A client view is its owner's: take it out before its cell goes.
        if (auto *cell = qobject_cast<MultiUseInternalCellViewView *>(row.data))
            cell->setCellView(nullptr);
        delete row.rowView;
        delete row.label;
        delete row.data;
    }
    m_rows.clear();
    const int count = m_sheet->numberOfRows();
    for (int i = 0; i < count; ++i) {
        Row row;
        row.rowView = m_sheet->rowViewForRow(i, this);
        row.label = m_sheet->viewForColumn(kLabelColumn, i, this);
        row.data = m_sheet->viewForColumn(kDataColumn, i, this);
        m_rows.append(row);
    }
    // Row views lie below the cells.
    for (const Row &row : std::as_const(m_rows)) {
        // Children added to a parent that is already visible stay hidden until shown, so each new
        // widget is shown explicitly.
        row.rowView->lower();
        row.rowView->show();
        row.label->show();
        row.data->show();
    }
    noteHeightOfRowsChanged();
}

// Stacks the rows from the top. Each row view covers the full width and the row's height plus the
// cell spacing, while the cells sit inside with half the spacing above them. With heights 17.2 and
// 30, the first row counts as 18 and the second starts at 18 plus the spacing. The existing
// widgets are kept, so this is enough when only widths have changed.
void MultiUseInternalTableView::noteHeightOfRowsChanged()
{
    const int width = m_labelWidth + m_dataWidth + overhead();
    int y = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        Row &row = m_rows[i];
        // Rounded up, since rounding down could cut off the last line of a value.
        row.height = int(std::ceil(m_sheet->heightOfRow(i)));
        const int rowHeight = row.height + kIntercellHeight;
        row.rowView->setGeometry(0, y, width, rowHeight);
        const int top = y + kIntercellHeight / 2;
        row.label->setGeometry(kIntercellWidth / 2, top, m_labelWidth, row.height);
        // The value cell starts after half a spacing, the label column, the other half belonging
        // to the label cell, and half a spacing of its own.
        row.data->setGeometry(m_labelWidth + kIntercellWidth + kIntercellWidth / 2, top, m_dataWidth,
                              row.height);
        y += rowHeight;
    }
    // Told here rather than from a resize event, which a hidden table gets only once it is shown.
    resize(width, y);
    emit frameChanged();
}

QWidget *MultiUseInternalTableView::rowView(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].rowView : nullptr;
}

// Column 0 is the label and 1 the value; another column or a row out of range gives null.
QWidget *MultiUseInternalTableView::viewAtColumn(int column, int row) const
{
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    return column == 0 ? m_rows[row].label : column == 1 ? m_rows[row].data : nullptr;
}

// In the table's coordinates and including the cell spacing, because it is the row view's
// rectangle; empty for a row out of range.
QRect MultiUseInternalTableView::rectOfRow(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].rowView->geometry() : QRect();
}

// ---- The sheet ----

MultiUseScrollTable::MultiUseScrollTable(QWidget *parent)
    : QScrollArea(parent), m_container(new MultiUseInternalContainer)
{
    m_container->setObjectName(QStringLiteral("container"));
    // A starting size only: the scrollViewChangedSize call at the end of the constructor leads to
    // layoutEverything, which sizes the container from its parts.
    m_container->resize(300, 700);
    m_tableView = new MultiUseInternalTableView(this, m_container);
    setFrameShape(QFrame::NoFrame);
    // With the bar permanently there, the viewport width, from which the value column is sized,
    // does not depend on how tall the rows become.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The container must keep the size layoutEverything gives it instead of being stretched to the
    // viewport.
    setWidgetResizable(false);
    setBackgroundRole(QPalette::Window);
    viewport()->setBackgroundRole(QPalette::Window);
    setWidget(m_container);
    connect(m_tableView, &MultiUseInternalTableView::frameChanged, this,
            &MultiUseScrollTable::layoutEverything);
    // Comes after the connection, so that the frameChanged it causes already reaches
    // layoutEverything.
    scrollViewChangedSize();
}

MultiUseScrollTable::~MultiUseScrollTable() = default;

MultiUseMargins MultiUseScrollTable::marginsWithLeft(double left, double right, double top, double bottom)
{
    return MultiUseMargins{left, right, top, bottom};
}

// Rows without a label are skipped, and 0 is returned when none has one. Labels are measured at
// the current font increment, so a new increment has to be stored before calling this.
double MultiUseScrollTable::widestLabelFromArray(const QList<MultiUseRow> &rows) const
{
    double widest = 0;
    for (const MultiUseRow &row : rows) {
        if (row.label)
            widest = std::max<double>(
                widest, MultiUseInternalCellViewLabelView::widthForText(*row.label, m_fontIncrement));
    }
    return widest;
}

void MultiUseScrollTable::setTableData(const QList<MultiUseRow> &rows)
{
    const double widest = widestLabelFromArray(rows);
    m_tableData = rows;
    // The label column grows but does not shrink when the rows are replaced: at 120, new labels
    // needing 80 leave it at 120, and labels needing 150 widen it to 150. changeFontWithIncrement
    // measures it afresh.
    if (widest >= m_widestLabel)
        m_widestLabel = widest;
    reload();
}

void MultiUseScrollTable::addData(const MultiUseRow &row)
{
    // A row without a label asks for the minimum width, so adding one can still widen a narrower
    // column.
    const double candidate =
        row.label ? MultiUseInternalCellViewLabelView::widthForText(*row.label, m_fontIncrement)
                  : m_firstColumnMinimumWidth;
    m_tableData.append(row);
    m_widestLabel = std::max(m_widestLabel, candidate);
    reload();
}

void MultiUseScrollTable::addDataArray(const QList<MultiUseRow> &rows)
{
    const double widest = widestLabelFromArray(rows);
    m_tableData.append(rows);
    m_widestLabel = std::max(m_widestLabel, widest);
    reload();
}

// An index equal to the number of rows appends; one beyond that, or a negative one, is ignored
// without a reload.
void MultiUseScrollTable::insertData(const MultiUseRow &row, int index)
{
    if (index < 0 || index > m_tableData.size())
        return;
    m_tableData.insert(index, row);
    m_widestLabel = std::max(m_widestLabel, widestLabelFromArray(m_tableData));
    reload();
}

void MultiUseScrollTable::removeDataAtIndex(int index)
{
    if (index < 0 || index >= m_tableData.size())
        return;
    m_tableData.removeAt(index);
    // Removing the row with the widest label leaves the column as wide as it was, since the old
    // width takes part in the maximum.
    m_widestLabel = std::max(m_widestLabel, widestLabelFromArray(m_tableData));
    reload();
}

void MultiUseScrollTable::reload()
{
    // The rows and the table change in one step: the columns are sized for the rows, the table
    // rebuilt from them and measured, and the views no row holds any more are let go.
    for (const MultiUseRow &row : std::as_const(m_tableData)) {
        // Noted before the table is rebuilt, so the sheet keeps track of a view even after its row
        // is gone. A view held by several rows is listed once.
        if (row.view && !m_clientViews.contains(row.view))
            m_clientViews.append(row.view);
    }
    // Only the widths are set here. The table still has the widgets of the old rows while
    // m_tableData already holds the new ones, so measuring now would pair old widgets with the
    // heights of other rows; reloadData measures once they match.
    scrollViewChangedSize(false);
    m_tableView->reloadData();
    dropUnusedClientViews();
}

void MultiUseScrollTable::dropUnusedClientViews()
{
    // Every view stays the sheet's child: one a row holds but does not show (its row shows text)
    // waits hidden in the container.
    for (const QPointer<QWidget> &view : std::as_const(m_clientViews)) {
        if (view && !view->parentWidget()) {
            // Hidden before it gets its new parent, so it does not appear in the container outside
            // a cell.
            view->hide();
            view->setParent(m_container);
        }
    }
    // The views no row holds are deleted a moment later, from the event loop: by then the rows
    // may hold them again (a viewer that empties the sheet and fills it anew), and the change may
    // have come from one of those views' own event handlers.
    if (m_dropPending)
        return;
    // Several reloads before the event loop runs share one pass, which looks at the rows as they
    // are by then.
    m_dropPending = true;
    // With the sheet as the context object, the queued call is dropped if the sheet is destroyed
    // first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_dropPending = false;
            for (auto it = m_clientViews.begin(); it != m_clientViews.end();) {
                QWidget *view = *it;
                // A view deleted elsewhere has left a null pointer, which counts as unused:
                // deleting null does nothing and the entry is removed.
                const bool used =
                    view && std::any_of(m_tableData.begin(), m_tableData.end(),
                                        [view](const MultiUseRow &row) { return row.view == view; });
                if (used) {
                    ++it;
                    continue;
                }
                delete view;
                it = m_clientViews.erase(it);
            }
        },
        Qt::QueuedConnection);
}

// Serves both the upper and the lower view. The sheet takes ownership: the previous view is
// deleted at once, and passing null just removes it. Setting the view already in place does
// nothing, which keeps it from being deleted and then used again.
void MultiUseScrollTable::replaceView(QPointer<QWidget> &slot, QWidget *view)
{
    if (slot == view)
        return;
    if (slot) {
        slot->removeEventFilter(this);
        delete slot.data();
    }
    slot = view;
    if (view) {
        // setParent hides a widget, hence the show below. The event filter lets the sheet follow
        // later changes of the view's size.
        view->setParent(m_container);
        view->installEventFilter(this);
        view->show();
    }
    layoutEverything();
}

void MultiUseScrollTable::setUpperView(QWidget *view)
{
    replaceView(m_upperView, view);
}

void MultiUseScrollTable::setLowerView(QWidget *view)
{
    replaceView(m_lowerView, view);
}

// When the upper or lower view changes size, the parts below it have to move. The layout only
// moves these two views and does not resize them, so it does not set this off again. The event is
// passed on in any case.
bool MultiUseScrollTable::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_upperView || watched == m_lowerView) && event->type() == QEvent::Resize)
        layoutEverything();
    return QScrollArea::eventFilter(watched, event);
}

void MultiUseScrollTable::setUpperMargins(const MultiUseMargins &margins)
{
    m_upperMargins = margins;
    layoutEverything();
}

void MultiUseScrollTable::setTableMargins(const MultiUseMargins &margins)
{
    m_tableMargins = margins;
    scrollViewChangedSize(); // the value column gives up the side margins
}

void MultiUseScrollTable::setLowerMargins(const MultiUseMargins &margins)
{
    m_lowerMargins = margins;
    layoutEverything();
}

void MultiUseScrollTable::setFirstColumnMinimumWidth(double width)
{
    m_firstColumnMinimumWidth = width;
    setLabelColumnWidth(width);
}

// The increment is stored first because the labels are measured with it. The width is assigned and
// not merged with the old one, so a smaller font can narrow the column. The cells get their
// increment when they are built, which is why a full reload is needed.
void MultiUseScrollTable::changeFontWithIncrement(double points)
{
    m_fontIncrement = points;
    m_widestLabel = widestLabelFromArray(m_tableData);
    reload();
}

// Replaces the measured width. Rows added later can widen the column again, and a font change
// measures it anew from the labels.
void MultiUseScrollTable::setLabelColumnWidth(double width)
{
    m_widestLabel = width;
    scrollViewChangedSize();
}

// Splits the viewport width between the columns. With a widest label of 99.5, the label column is
// 101; in a viewport of 500 with side margins of 10 each, the value column gets 379 less the
// table's overhead. In a very narrow viewport the result may be negative, and the minimum of 10 is
// used, so the sheet scrolls sideways. Measuring again also repeats the layout, through
// frameChanged.
void MultiUseScrollTable::scrollViewChangedSize(bool remeasure)
{
    const int label = int(std::ceil(m_widestLabel + 1));
    const int data = int(std::floor(viewport()->width() - label - m_tableMargins.leftMargin -
                                    m_tableMargins.rightMargin - MultiUseInternalTableView::overhead()));
    m_tableView->setColumnWidths(label, std::max(data, kMinimumDataWidth));
    if (remeasure)
        m_tableView->noteHeightOfRowsChanged();
}

void MultiUseScrollTable::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // Values wrap differently at a new width, so their heights are measured again and not just the
    // columns moved.
    scrollViewChangedSize();
}

// Places the three parts one below the other; margins add up, and those of a missing part still
// count. For example, an upper view of 200 x 50 with margins of 10 and 5 at the bottom, a table of
// 300 x 100 without margins and a lower view of 100 x 20 with a top margin of 8 put the table at y
// 65 and the lower view at y 173, in a container of 300 x 193.
MultiUseScrollTable::Stack MultiUseScrollTable::stackLayout(const QSizeF &upper, const QSizeF &table,
                                                            const QSizeF &lower, const MultiUseMargins &u,
                                                            const MultiUseMargins &t,
                                                            const MultiUseMargins &l)
{
    // A missing part (an empty or invalid size) takes no room.
    const QSizeF U = upper.isValid() ? upper : QSizeF(0, 0), T = table.isValid() ? table : QSizeF(0, 0),
                 L = lower.isValid() ? lower : QSizeF(0, 0);
    Stack s;
    s.upperOrigin = QPointF(u.leftMargin, u.topMargin);
    s.tableOrigin = QPointF(t.leftMargin, u.topMargin + U.height() + u.bottomMargin + t.topMargin);
    s.lowerOrigin = QPointF(l.leftMargin, s.tableOrigin.y() + T.height() + t.bottomMargin + l.topMargin);
    const double width =
        std::max({u.leftMargin + U.width() + u.rightMargin, t.leftMargin + T.width() + t.rightMargin,
                  l.leftMargin + L.width() + l.rightMargin});
    const double height = (u.topMargin + U.height() + u.bottomMargin) +
                          (t.topMargin + T.height() + t.bottomMargin) +
                          (l.topMargin + L.height() + l.bottomMargin);
    s.containerSize = QSizeF(width, height);
    return s;
}

// Resizing the container can show or hide the horizontal scroll bar, which changes the viewport
// and leads through resizeEvent and frameChanged back here; the flag makes such a nested call
// return at once.
void MultiUseScrollTable::layoutEverything()
{
    if (m_layingOut)
        return;
    m_layingOut = true;
    const QSizeF upper = m_upperView ? QSizeF(m_upperView->size()) : QSizeF(0, 0);
    const QSizeF lower = m_lowerView ? QSizeF(m_lowerView->size()) : QSizeF(0, 0);
    const Stack s =
        stackLayout(upper, m_tableView->size(), lower, m_upperMargins, m_tableMargins, m_lowerMargins);
    if (m_upperView)
        m_upperView->move(s.upperOrigin.toPoint());
    m_tableView->move(s.tableOrigin.toPoint());
    if (m_lowerView)
        m_lowerView->move(s.lowerOrigin.toPoint());
    m_container->resize(s.containerSize.toSize());
    m_layingOut = false;
}

// The order of the tests decides what a row with several fields shows. A rule comes first and
// leaves both cells empty, as its row view does the drawing; then a spacer, also for both columns.
// In the value column, text wins over a view, and a view over a text view. A row out of range
// gives an empty string.
QString MultiUseScrollTable::cellIdentifier(const QString &column, int row) const
{
    if (row < 0 || row >= m_tableData.size())
        return QString();
    const MultiUseRow &r = m_tableData[row];
    if (r.lineWidth)
        return QStringLiteral("emptyCell");
    if (r.separator)
        return QStringLiteral("separatorCell");
    if (column == kLabelColumn)
        return QStringLiteral("labelCell");
    if (hasText(r.text))
        return QStringLiteral("normalTextCell");
    if (r.view)
        return QStringLiteral("viewCell");
    if (r.textView)
        return QStringLiteral("textViewCell");
    return QStringLiteral("emptyCell");
}

QString MultiUseScrollTable::rowViewIdentifier(int row) const
{
    if (row < 0 || row >= m_tableData.size())
        return QString();
    return m_tableData[row].lineWidth ? QStringLiteral("lineSeparatorRow") : QStringLiteral("rowView");
}

// Builds a new cell owned by `parent`, of the kind cellIdentifier names. That choice also
// guarantees that the field read in each branch is filled, so the optional and the variant can be
// read without another test. A row out of range gets a blank widget, so the caller has one to
// place in either case.
QWidget *MultiUseScrollTable::viewForColumn(const QString &column, int row, QWidget *parent)
{
    const QString id = cellIdentifier(column, row);
    if (id.isEmpty())
        return new QWidget(parent);
    const MultiUseRow &r = m_tableData[row];
    const double inc = m_fontIncrement;
    if (id == u"labelCell") {
        auto *cell = new MultiUseInternalCellViewLabelView(parent);
        cell->setFontIncrement(inc);
        cell->setLabel(r.label.value_or(QString()));
        return cell;
    }
    if (id == u"normalTextCell") {
        auto *cell = new MultiUseInternalCellViewNormalText(parent);
        cell->setFontIncrement(inc);
        // Styled text is enlarged before it is handed over, exactly as rowHeight does before
        // measuring, so the cell and its height agree.
        if (const auto *styled = std::get_if<AttributedString>(&r.text))
            cell->setAttributedText(styled->withFontIncrement(inc));
        else
            cell->setText(std::get<QString>(r.text));
        // The link is only passed on as the sheet's own signal; opening it is up to whoever is
        // connected.
        connect(cell->textField(), &QLabel::linkActivated, this,
                [this](const QString &link) { emit linkActivated(QUrl(link)); });
        return cell;
    }
    if (id == u"viewCell") {
        auto *cell = new MultiUseInternalCellViewView(parent);
        cell->setObjectName(id);
        cell->setCellView(r.view);
        return cell;
    }
    if (id == u"textViewCell") {
        auto *cell = new MultiUseInternalCellViewTextView(parent);
        cell->setAttributedText(r.textView->withFontIncrement(inc), inc);
        return cell;
    }
    auto *plain = new QWidget(parent); // "separatorCell", "emptyCell"
    plain->setObjectName(id);
    return plain;
}

// A rule is drawn by the row view and not by a cell, so that its line can run across both columns.
QWidget *MultiUseScrollTable::rowViewForRow(int row, QWidget *parent)
{
    if (row < 0 || row >= m_tableData.size())
        return nullptr;
    const MultiUseRow &r = m_tableData[row];
    if (!r.lineWidth) {
        auto *plain = new QWidget(parent);
        plain->setObjectName(QStringLiteral("rowView"));
        return plain;
    }
    auto *rule = new MultiUseInternalLineSeparator(parent);
    // Set before the caption, because setLabel builds the caption in a font that depends on the
    // increment, and setFontIncrement alone does not rebuild it.
    rule->setFontIncrement(m_fontIncrement);
    rule->setColor(r.lineColor);
    rule->setLineWidth(*r.lineWidth);
    rule->setLineSeparation(r.lineSeparation.value_or(m_defaultLineSeparation));
    rule->setMargins(r.lineMargins.value_or(MultiUseMargins()));
    if (const auto *styled = std::get_if<AttributedString>(&r.lineLabel))
        rule->setAttributedlabel(styled->withFontIncrement(m_fontIncrement));
    else if (const auto *plain = std::get_if<QString>(&r.lineLabel))
        rule->setLabel(*plain);
    return rule;
}

// Uses the column widths last stored in the table, so setColumnWidths has to come before
// measuring. A row out of range counts as 1 point.
double MultiUseScrollTable::heightOfRow(int row) const
{
    if (row < 0 || row >= m_tableData.size())
        return 1;
    return rowHeight(m_tableData[row], m_tableView->labelColumnWidth(), m_tableView->dataColumnWidth(),
                     m_fontIncrement, m_defaultLineSeparation);
}

// Finds a row's height from its data alone, without any cell, so each branch has to match what
// viewForColumn or rowViewForRow builds for that row. A spacer is settled first and its label is
// not measured.
double MultiUseScrollTable::rowHeight(const MultiUseRow &row, int labelWidth, int dataWidth, double increment,
                                      double defaultLineSeparation)
{
    if (row.separator)
        return std::max(1.0, *row.separator);
    const double labelHeight = std::max(1, MultiUseInternalCellViewLabelView::heightForText(
                                               row.label.value_or(QString()), labelWidth, increment));
    double value = kRowWithoutValue;
    if (const auto *styled = std::get_if<AttributedString>(&row.text)) {
        value = MultiUseInternalCellViewNormalText::heightForAttributedText(
            styled->withFontIncrement(increment), dataWidth, increment);
    } else if (const auto *plain = std::get_if<QString>(&row.text)) {
        value = MultiUseInternalCellViewNormalText::heightForText(*plain, dataWidth, increment);
    } else if (row.view) {
        // A client view keeps its own size, so the column width plays no part; a view that changes
        // its height later needs the rows measured again.
        value = row.view->height();
    } else if (row.textView) {
        value = MultiUseInternalCellViewTextView::heightForAttributedText(
            row.textView->withFontIncrement(increment), dataWidth, increment);
    } else if (row.lineWidth) {
        double caption = 0;
        if (const auto *styled = std::get_if<AttributedString>(&row.lineLabel))
            caption = MultiUseInternalLineSeparator::heightForAttributedText(
                styled->withFontIncrement(increment), increment);
        else if (const auto *plainCaption = std::get_if<QString>(&row.lineLabel))
            caption = MultiUseInternalLineSeparator::heightForText(*plainCaption, increment);
        const MultiUseMargins m = row.lineMargins.value_or(MultiUseMargins());
        // The gap belongs between caption and line, so it is left out without a caption. A caption
        // of 17, a line of 1, margins of 5 above and below and a gap of 4 make 32; without the
        // caption it is 11.
        const double gap = hasText(row.lineLabel) ? row.lineSeparation.value_or(defaultLineSeparation) : 0;
        value = caption + *row.lineWidth + m.topMargin + m.bottomMargin + gap;
    }
    // The taller cell sets the height: a label wrapped to 45 points beside a value of 15 makes a
    // row of 45.
    return std::max(labelHeight, value);
}
