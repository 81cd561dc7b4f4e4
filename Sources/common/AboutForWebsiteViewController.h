// AboutForWebsiteViewController.h: the About window: the application's icon and name, its version
// line ("Version 0.1.0 (412)": the localized "Version", the version and, in parentheses, the build)
// and its copyright line, on the window background.
//
// AboutForWebsiteViewController is the window's content, laid out by Resources/AboutForWebsite.ui;
// AboutForWebsiteWindowController is the dialog that holds it and is run modally by the About
// command: `AboutForWebsiteWindowController about(mainWindow); about.runModal();` (closing the
// window ends the modal run with 0). GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>

#include <memory>

class QLabel;
namespace Ui
{
class AboutForWebsite;
}

class AboutForWebsiteViewController : public QWidget
{
    Q_OBJECT

public:
    // What the window shows, as the bundle gives it.
    struct Info {
        QString name;
        QString shortVersion;
        QString build;
        QString copyright;
        static Info fromBundle();
    };

    explicit AboutForWebsiteViewController(QWidget *parent = nullptr);
    ~AboutForWebsiteViewController() override;

    // Fills the texts from `info` (the bundle's when made).
    void viewDidLoad(const Info &info);
    // The localized "Version" followed by " ", the version, " (", the build and ")".
    static QString versionLine(const Info &info);

    QWidget *effectView() const;
    QLabel *applicationName() const;
    QLabel *versionDescription() const;
    QLabel *copyright() const;
    QLabel *icon() const;

private:
    std::unique_ptr<Ui::AboutForWebsite> m_ui;
};

class AboutForWebsiteWindowController : public QDialog
{
    Q_OBJECT

public:
    explicit AboutForWebsiteWindowController(QWidget *parent = nullptr);

    AboutForWebsiteViewController *contentViewController() const { return m_content; }
    // Shows the window modally; returns when it is closed, with 0.
    int runModal();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    AboutForWebsiteViewController *m_content;
};
