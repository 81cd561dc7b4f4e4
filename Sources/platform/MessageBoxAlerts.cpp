// MessageBoxAlerts.cpp: the QMessageBox alert sink.
#include "MessageBoxAlerts.h"

#include "Alerts.h"
#include "Log.h"
#include "MainThread.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <mutex>

namespace platform
{

namespace
{

// The owner set by setMessageBoxOwner. Made on first use: it may be set during the static
// initialization of another file (a test program's).
struct Owner {
    std::mutex mutex;
    std::function<QWidget *()> window; // guarded by mutex
};
Owner &owner()
{
    static Owner theOwner;
    return theOwner;
}

// The window an alert belongs to: the one the user works in (a modal window first), else the
// owner (the main window) when it is up.
QWidget *alertParent()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    std::function<QWidget *()> ownerWindow;
    {
        std::lock_guard<std::mutex> lock(owner().mutex);
        ownerWindow = owner().window;
    }
    QWidget *window = ownerWindow ? ownerWindow() : nullptr;
    return window && window->isVisible() ? window : nullptr;
}

// Characters of the widest line a box makes room for before it wraps its informative text.
constexpr int kReadableLineChars = 64;

// A QMessageBox is only as wide as its message and the longest word of its informative text, so
// a short message over a long text (the batch's "1 out of 3 files could not be opened...") would
// wrap that text into a narrow column, a word or two a line. A strut under the informative text
// gives it a readable line: its widest paragraph, at most kReadableLineChars of its characters.
// Call it after the box is complete (every setter that rebuilds the box's layout has run).
void widenForInformativeText(QMessageBox &box, const QString &informative)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    QLabel *label = nullptr;
    for (auto *candidate : box.findChildren<QLabel *>())
        if (candidate->text() == informative)
            label = candidate;
    const int index = grid && label ? grid->indexOf(label) : -1;
    if (index < 0 || informative.isEmpty())
        return;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    const QFontMetrics metrics(label->font());
    int widest = 0;
    for (const QString &line : informative.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int perChar = metrics.horizontalAdvance(informative) / int(informative.size());
    const int width = std::min(widest, perChar * kReadableLineChars) + 2 * label->margin();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(),
                  column, 1, std::max(1, columns));
}

// QMessageBox shows only its main text as the format it is given: the informative text is "auto"
// text with links opened in the browser. An alert's texts often carry a file's own names (a store
// name, an attachment name, a path), so every text of the box is made plain, links off.
void makeTextsPlain(QMessageBox &box)
{
    for (QLabel *label : box.findChildren<QLabel *>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
}

class MessageBoxSink : public AlertSink
{
public:
    AlertResult show(const Alert &alert) override
    {
        AlertResult result;
        const bool ran = MainThread::run([&alert, &result] { result = showHere(alert); });
        if (!ran)
            Log().info(QStringLiteral("alert not shown, the application is quitting: %1").arg(alert.message));
        return result;
    }

private:
    static AlertResult showHere(const Alert &alert)
    {
        AlertResult result;
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
            Log().error(QStringLiteral("alert without a window system: %1 %2")
                            .arg(alert.message, alert.informativeText));
            return result;
        }
        QMessageBox box(alertParent());
        box.setTextFormat(Qt::PlainText);
        box.setText(alert.message);
        box.setInformativeText(alert.informativeText);
        if (!alert.detailedText.isEmpty())
            box.setDetailedText(alert.detailedText);
        switch (alert.style) {
        case Alert::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case Alert::Informational:
            box.setIcon(QMessageBox::Information);
            break;
        case Alert::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        }
        const QStringList titles =
            alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
        QList<QPushButton *> buttons;
        for (const QString &title : titles)
            buttons.append(box.addButton(title, QMessageBox::ActionRole));
        box.setDefaultButton(buttons.first());
        int escape = int(titles.indexOf(QStringLiteral("Cancel")));
        if (escape < 0 && titles.size() >= 2)
            escape = int(titles.size()) - 1;
        if (escape >= 0)
            box.setEscapeButton(buttons[escape]);
        QCheckBox *check = nullptr;
        if (!alert.suppressionText.isEmpty()) {
            check = new QCheckBox(alert.suppressionText);
            box.setCheckBox(check); // the box owns it
        }
        makeTextsPlain(box);
        widenForInformativeText(box, alert.informativeText);
        box.exec();
        result.button = int(buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton())));
        result.suppressed = check && check->isChecked();
        return result;
    }
};

} // namespace

void installMessageBoxAlerts()
{
    static MessageBoxSink sink;
    Alerts::setStandardSink(&sink);
}

void setMessageBoxOwner(std::function<QWidget *()> window)
{
    std::lock_guard<std::mutex> lock(owner().mutex);
    owner().window = std::move(window);
}

} // namespace platform
