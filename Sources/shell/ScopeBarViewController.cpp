// ScopeBarViewController.cpp: the search scope bar (see the header).
#include "ScopeBarViewController.h"

#include "LocalizedStrings.h"
#include "PSTPreferencesController.h"
#include "PercentagePie.h"
#include "StringHelpers.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace
{

QString localized(const char *key)
{
    return platform::localizedString(QString::fromLatin1(key));
}

// The buttons are checkable but not grouped, so Qt does not keep them exclusive; applyScope does
// that by setting all three.
QToolButton *scopeButton(const char *name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

ScopeBarViewController::ScopeBarViewController(QWidget *parent)
    : QWidget(parent), m_btAllPsts(scopeButton("scopeAllPsts", this)),
      m_btRecursiveFolder(scopeButton("scopeRecursiveFolder", this)),
      m_btNonRecursiveFolder(scopeButton("scopeNonRecursiveFolder", this)), m_btStop(new QToolButton(this)),
      m_indicator(new PercentagePie(this))
{
    setObjectName(QStringLiteral("scopeBar"));
    m_btStop->setObjectName(QStringLiteral("scopeStop"));
    m_btStop->setText(localized("stop"));
    m_btStop->setAutoRaise(true);
    m_indicator->setObjectName(QStringLiteral("scopeSearchInProgress"));
    m_indicator->setIndeterminate(true);
    m_indicator->setFixedSize(16, 16);
    m_btAllPsts->setText(localized("All Files"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->setSpacing(4);
    layout->addWidget(m_btAllPsts);
    layout->addWidget(m_btRecursiveFolder);
    layout->addWidget(m_btNonRecursiveFolder);
    layout->addStretch(1);
    layout->addWidget(m_indicator);
    layout->addWidget(m_btStop);

    connect(m_btAllPsts, &QToolButton::clicked, this, [this] { userPressed(0); });
    connect(m_btRecursiveFolder, &QToolButton::clicked, this, [this] { userPressed(1); });
    connect(m_btNonRecursiveFolder, &QToolButton::clicked, this, [this] { userPressed(2); });
    // The bar is put to rest before stopPressed goes out, so a receiver that starts a new search
    // at once does not have its indicator hidden again afterwards.
    connect(m_btStop, &QToolButton::clicked, this, [this] {
        setSearchRunning(false);
        emit stopPressed();
    });

    setSearchRunning(false);
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    connect(prefs, &PSTPreferencesController::searchScopeBarSelectionChanged, this,
            [this](qint64 value) { pressedScopeButtonAtIndex(value); });
    // Read before setSelectedFolder, which shows All Files as there is no folder yet. A stored
    // choice of 2 is thus remembered here and comes back with the first folder.
    m_lastRealScopePressed = prefs->searchScopeBarSelection();
    setSelectedFolder(QString());
    // Calls the base class directly, so the bar starts hidden without going through this class's
    // own setHidden.
    QWidget::setHidden(true);
}

// Takes one of two ways to pressedScopeButtonAtIndex, so that a press applies the scope once. The
// direct way is needed when the preference already has this value: no change notice would come,
// yet the click has just unchecked the chosen button and it must be checked again.
void ScopeBarViewController::userPressed(qint64 index)
{
    m_lastRealScopePressed = index;
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    if (prefs->searchScopeBarSelection() != index)
        prefs->setSearchScopeBarSelection(index); // its change notice applies it
    else
        pressedScopeButtonAtIndex(index);
}

// Checks exactly one button: 1 is the folder with its subfolders, 2 the folder alone, and any
// other value, such as 0, -1 or 7, falls back to All Files. m_allFiles is stored last, from the
// button, so the two agree before scopeChanged is emitted.
void ScopeBarViewController::applyScope(qint64 index)
{
    m_btRecursiveFolder->setChecked(index == 1);
    m_btNonRecursiveFolder->setChecked(index == 2);
    m_btAllPsts->setChecked(index != 1 && index != 2);
    m_allFiles.store(m_btAllPsts->isChecked());
}

// Applies a scope without touching m_lastRealScopePressed or the preference. setSelectedFolder
// relies on this to switch to All Files for a while without losing the user's choice.
void ScopeBarViewController::pressedScopeButtonAtIndex(qint64 index)
{
    m_barHidden = false;
    applyScope(index);
    emit scopeChanged();
}

void ScopeBarViewController::setSelectedFolder(const QString &name)
{
    // A null name means that no folder is selected. An empty but non-null name still counts as a
    // folder and keeps the folder buttons enabled.
    if (!name.isNull()) {
        // A name from the file shows on one line, its "&" as itself (not as a mnemonic).
        m_selectedFolder = helpers::stringOnOneLine(name);
        const QString shown = helpers::stringAsMenuTitle(m_selectedFolder);
        m_btRecursiveFolder->setEnabled(true);
        m_btNonRecursiveFolder->setEnabled(true);
        m_btRecursiveFolder->setText(
            platform::format(QStringLiteral("%@%@"), {shown, localized(" + subfolders")}));
        m_btNonRecursiveFolder->setText(shown);
        // Brings back the user's choice after a time without a folder. If it was 1 and the bar
        // fell back to 0, the next folder applies 1 and emits scopeChanged. Going from one folder
        // to another with the scope unchanged emits nothing here.
        if (m_lastRealScopePressed != searchSelection())
            pressedScopeButtonAtIndex(m_lastRealScopePressed);
        return;
    }
    // m_lastRealScopePressed is left alone on this path.
    m_selectedFolder.clear();
    m_btRecursiveFolder->setEnabled(false);
    m_btNonRecursiveFolder->setEnabled(false);
    m_btRecursiveFolder->setText(localized("Folder + subfolders"));
    m_btNonRecursiveFolder->setText(localized("Folder"));
    // All files for now; the stored choice stays for the next folder and the next launch.
    if (searchSelection() != 0 || !m_btAllPsts->isChecked())
        pressedScopeButtonAtIndex(0);
}

QString ScopeBarViewController::selectedFolder() const
{
    return m_selectedFolder;
}

void ScopeBarViewController::setSearchRunning(bool running)
{
    if (running)
        m_indicator->startAnimating();
    else
        m_indicator->stopAnimating();
    m_indicator->setVisible(running);
    m_btStop->setVisible(running);
}

void ScopeBarViewController::setHidden(bool hidden, bool /*animate*/)
{
    m_barHidden = hidden;
    // isHidden() tells whether the bar itself was hidden, not whether it can be seen now, so the
    // comparison also holds while the parent window is not shown.
    if (isHidden() != hidden)
        QWidget::setHidden(hidden);
}

bool ScopeBarViewController::searchFolderRecursive() const
{
    return m_btRecursiveFolder->isChecked();
}

bool ScopeBarViewController::searchFolderNonRecursive() const
{
    return m_btNonRecursiveFolder->isChecked();
}

// Derives the number from the buttons, the reverse of applyScope. With no button checked, as
// during construction, it returns 0; setSelectedFolder therefore also looks at the All Files
// button itself before it decides that nothing needs to change.
qint64 ScopeBarViewController::searchSelection() const
{
    if (m_btAllPsts->isChecked())
        return 0;
    if (m_btRecursiveFolder->isChecked())
        return 1;
    return m_btNonRecursiveFolder->isChecked() ? 2 : 0;
}
