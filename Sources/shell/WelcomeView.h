// WelcomeView.h: the content of the welcome window shown while the registered files reopen: the
// program's icon, name, version and copyright, the path of the file being reopened, a progress
// bar (0 to 100) with a spinning wheel, and a Quit button (quitting is possible at every stage).
//
// The application delegate places it in a BorderlessWindowAndKeyable_NSWindow and fills it; the
// path comes from the settings file and is shown as plain text, cut in the middle when long.
// GUI thread only.
#pragma once

#include <QWidget>

class PercentagePie;
class QLabel;
class QProgressBar;
class QPushButton;

class WelcomeView : public QWidget
{
    Q_OBJECT

public:
    explicit WelcomeView(QWidget *parent = nullptr);

    QLabel *welcomeProductName() const { return m_productName; }
    QLabel *welcomeVersion() const { return m_version; }
    QLabel *welcomeCopyright() const { return m_copyright; }
    QLabel *welcomeFileBeingOpened() const { return m_fileBeingOpened; }
    QProgressBar *welcomeProgress() const { return m_progress; }
    PercentagePie *welcomeProgressWheel() const { return m_wheel; }
    QPushButton *quitButton() const { return m_quit; }

    // The path of the file being reopened (elided in the middle to fit) and the progress, 0-100.
    void showFile(const QString &path, double percent);
    // The full path last shown.
    QString filePath() const { return m_filePath; }

Q_SIGNALS:
    void quitClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void elidePath();

    QLabel *m_icon;
    QLabel *m_productName;
    QLabel *m_version;
    QLabel *m_copyright;
    QLabel *m_fileBeingOpened;
    QProgressBar *m_progress;
    PercentagePie *m_wheel;
    QPushButton *m_quit;
    QString m_filePath;
};
