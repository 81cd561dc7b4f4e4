// ScopeBarViewController.h: the bar shown under the toolbar while a token search is shown. The user
// chooses where to search: all open files, the selected folder and its subfolders, or the selected
// folder alone; while a search runs the bar shows a spinning indicator and a stop button.
//
// Usage (main content controller): make it, put it above the item list, hide it; call
// setSelectedFolder(name) whenever the loaded folder changes (a null name: none loaded), show it
// with setHidden(false) when the search begins; connect scopeChanged (restart the search) and
// stopPressed (cancel it); setSearchRunning follows the search.
//
// The chosen scope is stored as the preference searchScopeBarSelection (0 all files, 1 folder and
// subfolders, 2 folder only) and applied again at the next launch. While no folder is loaded the
// folder scopes are disabled and all files is in force, without storing it: the user's folder
// scope comes back with the next folder, also after a restart.
//
// Threads: GUI thread; searchAllFiles() may be asked from any thread.
#pragma once

#include <QString>
#include <QWidget>

#include <atomic>

class PercentagePie;
class QToolButton;

class ScopeBarViewController : public QWidget
{
    Q_OBJECT

public:
    explicit ScopeBarViewController(QWidget *parent = nullptr);

    QToolButton *btAllPsts() const { return m_btAllPsts; }
    QToolButton *btRecursiveFolder() const { return m_btRecursiveFolder; }
    QToolButton *btNonRecursiveFolder() const { return m_btNonRecursiveFolder; }
    QToolButton *btStop() const { return m_btStop; }
    PercentagePie *searchInProgressIndicator() const { return m_indicator; }

    // Turns exactly one scope button on (1 folder and subfolders, 2 folder only, else all files)
    // and reports scopeChanged.
    void pressedScopeButtonAtIndex(qint64 index);
    // The loaded folder's title, or null when none is loaded.
    void setSelectedFolder(const QString &name);
    // The folder's name as the buttons show it (on one line), empty while none is loaded.
    QString selectedFolder() const;
    void setSearchRunning(bool running);
    // Shows or hides the bar; a request for the state it is in changes nothing.
    void setHidden(bool hidden, bool animate);
    bool isScopebarHidden() const { return isHidden(); }

    bool searchAllFiles() const { return m_allFiles.load(); }
    bool searchFolderRecursive() const;
    bool searchFolderNonRecursive() const;
    // 0 all files, 1 folder and subfolders, 2 folder only.
    qint64 searchSelection() const;

signals:
    void scopeChanged();
    void stopPressed();

private:
    void userPressed(qint64 index);
    void applyScope(qint64 index);

    QToolButton *m_btAllPsts;
    QToolButton *m_btRecursiveFolder;
    QToolButton *m_btNonRecursiveFolder;
    QToolButton *m_btStop;
    PercentagePie *m_indicator;
    QString m_selectedFolder;
    qint64 m_lastRealScopePressed = 0;
    bool m_barHidden = true;
    std::atomic<bool> m_allFiles{true};
};
