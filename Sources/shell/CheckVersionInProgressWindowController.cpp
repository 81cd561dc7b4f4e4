// CheckVersionInProgressWindowController.cpp: the progress window of a manual update check.
#include "CheckVersionInProgressWindowController.h"

#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "ui_CheckVersionInProgressWindow.h"

// Shows a running update check and then its outcome in one dialog, with a single button serving
// both stages. The two result methods pass their change through HelperClass::executeOnMainThread
// and meet in showResult(), which swaps the texts, fills the bar and clears m_checking. That flag
// decides how cancelUpdate(), the button's slot in both stages, ends the dialog.
CheckVersionInProgressWindowController::CheckVersionInProgressWindowController(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::CheckVersionInProgressWindow>())
{
    ui->setupUi(this);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(platform::localizedString(QStringLiteral("Check For Updates")));
    ui->textField->setText(platform::localizedString(QStringLiteral("Checking for available updates...")));
    ui->cancelButton->setText(platform::localizedString(QStringLiteral("Cancel")));
    ui->progressIndicator->setRange(0, 0); // busy until a result
    connect(ui->cancelButton, &QPushButton::clicked, this,
            &CheckVersionInProgressWindowController::cancelUpdate);
    // A fixed width keeps the window from jumping when the text changes; the height follows it.
    setFixedWidth(width());
}

CheckVersionInProgressWindowController::~CheckVersionInProgressWindowController() = default;

void CheckVersionInProgressWindowController::cancelUpdate()
{
    // The dialog's result is Rejected while the check still runs and Accepted once an outcome was
    // shown, so the owner can tell a cancelled check from an acknowledged one.
    if (m_checking)
        reject();
    else
        accept();
}

void CheckVersionInProgressWindowController::checkThreadFailed()
{
    HelperClass::executeOnMainThread([this] {
        showResult(
            platform::localizedString(QStringLiteral("Unable to check version. Please try again later.")),
            platform::localizedString(QStringLiteral("Continue")));
    });
}

void CheckVersionInProgressWindowController::updateNotNeededForVersion(const QString &version)
{
    HelperClass::executeOnMainThread([this, version] {
        showResult(
            platform::format(platform::localizedString(QStringLiteral("PST Strell Pro is up to date: %@")),
                             {version}),
            platform::localizedString(QStringLiteral("Ok")));
    });
}

void CheckVersionInProgressWindowController::showResult(const QString &text, const QString &buttonTitle)
{
    ui->cancelButton->setText(buttonTitle);
    ui->textField->setText(text);
    // The range comes before the value: 100 lies outside the 0 to 0 range that kept the bar busy.
    ui->progressIndicator->setRange(0, 100);
    ui->progressIndicator->setValue(ui->progressIndicator->maximum());
    m_checking = false;
    // Comes after both texts are set, so that the new height is measured from them.
    adjustSize();
}
