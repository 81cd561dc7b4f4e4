// Alerts.cpp: the QMessageBox sink and the replaceable current sink.
#include "Alerts.h"

#include "Log.h"
#include "MainThread.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include <atomic>

namespace platform
{

namespace
{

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
        QMessageBox box(QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        box.setText(alert.message);
        box.setInformativeText(alert.informativeText);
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
        box.exec();
        result.button = int(buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton())));
        result.suppressed = check && check->isChecked();
        return result;
    }
};

MessageBoxSink gStandardSink;
std::atomic<AlertSink *> gSink{nullptr}; // nullptr: the standard sink

} // namespace

AlertResult Alerts::run(const Alert &alert)
{
    AlertSink *sink = gSink.load();
    return (sink ? sink : &gStandardSink)->show(alert);
}

void Alerts::setSink(AlertSink *sink)
{
    gSink.store(sink);
}

} // namespace platform
