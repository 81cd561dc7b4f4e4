// WelcomeView.cpp: layout of the welcome window's content.
#include "WelcomeView.h"

#include "LocalizedStrings.h"
#include "PercentagePie.h"
#include "SystemLook.h"

#include <QTextDocument>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Lays out and paints the welcome window's content at a fixed size of 520 by 280. The constructor
// builds the widgets once and joins them in nested layouts. Later, showFile keeps the full path in
// m_filePath, and elidePath derives the label's text from it, both for a new path and after a
// resize. The full path must stay apart from the label's text, because a text once cut cannot be
// widened again. The Quit button only passes its click on as quitClicked.
WelcomeView::WelcomeView(QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_productName(new QLabel(this)), m_version(new QLabel(this)),
      m_copyright(new QLabel(this)), m_fileBeingOpened(new QLabel(this)), m_progress(new QProgressBar(this)),
      m_wheel(new PercentagePie(this)),
      m_quit(new QPushButton(platform::localizedString(QStringLiteral("Quit")), this))
{
    setObjectName(QStringLiteral("welcomeView"));
    m_productName->setObjectName(QStringLiteral("welcomeProductName"));
    m_version->setObjectName(QStringLiteral("welcomeVersion"));
    m_copyright->setObjectName(QStringLiteral("welcomeCopyright"));
    m_fileBeingOpened->setObjectName(QStringLiteral("welcomeFileBeingOpened"));
    m_progress->setObjectName(QStringLiteral("welcomeProgress"));
    m_wheel->setObjectName(QStringLiteral("welcomeProgressWheel"));
    m_quit->setObjectName(QStringLiteral("welcomeQuit"));

    // With Qt's automatic format a label would take a path or name containing something like "<b>"
    // for markup; plain text shows it letter for letter.
    for (QLabel *label : {m_productName, m_version, m_copyright, m_fileBeingOpened})
        label->setTextFormat(Qt::PlainText);
    m_productName->setFont(helpers::systemFontOfSize(24, true));
    m_version->setFont(helpers::systemFontOfSize(12));
    m_copyright->setFont(helpers::systemFontOfSize(10));
    m_fileBeingOpened->setFont(helpers::systemFontOfSize(11));
    m_fileBeingOpened->setMinimumWidth(1); // the path is elided to the width, never widens the window
    m_icon->setPixmap(QPixmap::fromImage(
        helpers::bundleImage(QStringLiteral("pststrell"), QSize(96, 96), devicePixelRatioF())));
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_wheel->setIndeterminate(true);
    m_wheel->setFixedSize(18, 18);
    connect(m_quit, &QPushButton::clicked, this, &WelcomeView::quitClicked);

    auto *titles = new QVBoxLayout;
    titles->addStretch();
    titles->addWidget(m_productName);
    titles->addWidget(m_version);
    titles->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(m_icon);
    top->addSpacing(16);
    top->addLayout(titles, 1);

    auto *progress = new QHBoxLayout;
    progress->addWidget(m_progress, 1);
    progress->addWidget(m_wheel);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_copyright, 1);
    bottom->addWidget(m_quit);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->addLayout(top);
    layout->addSpacing(16);
    layout->addWidget(m_fileBeingOpened);
    layout->addLayout(progress);
    layout->addSpacing(12);
    layout->addLayout(bottom);
    setFixedSize(520, 280);
}

void WelcomeView::showFile(const QString &path, double percent)
{
    m_filePath = path;
    // QProgressBar ignores a value outside its range and would keep the old position, so the
    // percentage is limited first: -3 gives 0 and 130 gives 100. The cast drops the fraction, so
    // 99.9 still shows 99.
    m_progress->setValue(int(qBound(0.0, percent, 100.0)));
    elidePath();
}

void WelcomeView::elidePath()
{
    m_fileBeingOpened->setText(
        m_fileBeingOpened->fontMetrics().elidedText(m_filePath, Qt::ElideMiddle, m_fileBeingOpened->width()));
    // Tooltips also detect markup by themselves, so the full path is escaped before it is set.
    m_fileBeingOpened->setToolTip(Qt::convertFromPlainText(m_filePath));
}

void WelcomeView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elidePath();
}

void WelcomeView::paintEvent(QPaintEvent *)
{
    // A frameless window has no edge of its own: draw a thin one.
    QPainter painter(this);
    painter.fillRect(rect(), helpers::windowBackgroundColor(palette()));
    painter.setPen(helpers::secondaryLabelColor(palette()));
    // A one-pixel outline is drawn one pixel beyond a rectangle's width and height. Shrinking by
    // one puts the right edge at x = 519 and the lower edge at y = 279, inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
