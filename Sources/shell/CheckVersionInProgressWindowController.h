// CheckVersionInProgressWindowController.h: the small modal window of a manual update check
// (Resources/CheckVersionInProgressWindow.ui). While the check runs it shows "Checking for
// available updates...", a busy indicator and a Cancel button; a result turns it into a message
// ("up to date" or "unable to check") with a full, stopped indicator and an Ok or Continue button.
// The button always ends the window (its `finished` signal); what the owner does then, such as
// dropping the check, is the owner's business.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class CheckVersionInProgressWindow;
}

class CheckVersionInProgressWindowController : public QDialog
{
    Q_OBJECT

public:
    explicit CheckVersionInProgressWindowController(QWidget *parent = nullptr);
    ~CheckVersionInProgressWindowController() override;

    // True from creation until a result is shown. GUI thread.
    bool checking() const { return m_checking; }

    // Show a result: "Unable to check version. Please try again later." with Continue, or "is up
    // to date" with the running version and Ok. Any thread: from another thread the change is made
    // on the GUI thread and waited for.
    void checkThreadFailed();
    void updateNotNeededForVersion(const QString &version);

public Q_SLOTS:
    // The button: ends the modal run and closes the window.
    void cancelUpdate();

private:
    void showResult(const QString &text, const QString &buttonTitle);

    std::unique_ptr<Ui::CheckVersionInProgressWindow> ui;
    bool m_checking = true;
};
