// AboutForWebsiteViewController.cpp: the About window's texts and its modal dialog.
#include "AboutForWebsiteViewController.h"

#include "Bundle.h"
#include "LocalizedStrings.h"
#include "SystemLook.h"
#include "ui_AboutForWebsite.h"

#include <QCloseEvent>
#include <QVBoxLayout>

AboutForWebsiteViewController::Info AboutForWebsiteViewController::Info::fromBundle()
{
    return {platform::bundleName(), platform::bundleVersion(), platform::bundleBuildVersion(),
            platform::bundleCopyright()};
}

AboutForWebsiteViewController::AboutForWebsiteViewController(QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::AboutForWebsite>())
{
    // This must come first: it creates the labels and the effect view that m_ui points to, and the
    // lines below and viewDidLoad() use them.
    m_ui->setupUi(this);
    m_ui->applicationName->setFont(helpers::systemFontOfSize(18, true));
    m_ui->versionDescription->setFont(helpers::systemFontOfSize(12));
    m_ui->copyright->setFont(helpers::systemFontOfSize(11));
    helpers::setTextColor(m_ui->copyright, helpers::secondaryLabelColor(palette()));
    m_ui->icon->setPixmap(QPixmap::fromImage(
        helpers::bundleImage(QStringLiteral("pststrell"), QSize(128, 128), devicePixelRatioF())));
    viewDidLoad(Info::fromBundle());
}

// Defined here because the header only forward-declares Ui::AboutForWebsite, and unique_ptr needs
// the complete type to delete it.
AboutForWebsiteViewController::~AboutForWebsiteViewController() = default;

QString AboutForWebsiteViewController::versionLine(const Info &info)
{
    return platform::localizedString(QStringLiteral("Version")) + QStringLiteral(" ") + info.shortVersion +
           QStringLiteral(" (") + info.build + QStringLiteral(")");
}

void AboutForWebsiteViewController::viewDidLoad(const Info &info)
{
    // The background is the window's own (the under-window material of the original design).
    QPalette p = m_ui->effectView->palette();
    p.setColor(QPalette::Window, helpers::windowBackgroundColor(palette()));
    m_ui->effectView->setPalette(p);
    m_ui->applicationName->setText(info.name);
    m_ui->versionDescription->setText(versionLine(info));
    m_ui->copyright->setText(info.copyright);
}

QWidget *AboutForWebsiteViewController::effectView() const
{
    return m_ui->effectView;
}

QLabel *AboutForWebsiteViewController::applicationName() const
{
    return m_ui->applicationName;
}

QLabel *AboutForWebsiteViewController::versionDescription() const
{
    return m_ui->versionDescription;
}

QLabel *AboutForWebsiteViewController::copyright() const
{
    return m_ui->copyright;
}

QLabel *AboutForWebsiteViewController::icon() const
{
    return m_ui->icon;
}

AboutForWebsiteWindowController::AboutForWebsiteWindowController(QWidget *parent)
    : QDialog(parent), m_content(new AboutForWebsiteViewController(this))
{
    setObjectName(QStringLiteral("aboutWindowController"));
    setWindowTitle(
        platform::format(platform::localizedString(QStringLiteral("About %@")), {platform::bundleName()}));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    // The dialog keeps the size its layout asks for: the user cannot resize it, and it follows
    // when a label's text changes.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

int AboutForWebsiteWindowController::runModal()
{
    // The result of exec() is dropped, so the caller gets 0 however the dialog ends.
    exec();
    return 0;
}

void AboutForWebsiteWindowController::closeEvent(QCloseEvent *event)
{
    // Closing the window ends the modal run with the response 0.
    event->accept();
    done(0);
}
