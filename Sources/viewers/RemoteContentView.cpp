// RemoteContentView.cpp: the remote-content bar. See RemoteContentView.h.
#include "RemoteContentView.h"

#include "LocalizedStrings.h"
#include "MessageBodyWebview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>

// Lays out a fixed-height bar with a notice and one button, and paints its background. A click
// allows remote content on the attached web view, reloads the message and hides the bar.
RemoteContentView::RemoteContentView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("remoteContentView"));
    setFixedHeight(kHeight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    auto *text = new QLabel(
        platform::localizedString(QStringLiteral("This message contains unloaded remote content")), this);
    text->setTextFormat(Qt::PlainText);
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
    text->setMinimumWidth(0);
    // Ignoring the label's size hint keeps a long translation from forcing a minimum width on the
    // window; the button keeps its room.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_button = new QPushButton(platform::localizedString(QStringLiteral("Load remote content")), this);
    m_button->setObjectName(QStringLiteral("loadRemoteContent"));
    layout->addWidget(text, 1);
    layout->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &RemoteContentView::loadRemoteContent);
    // An explicitly hidden child stays hidden when its parent is shown, so the bar waits for
    // showPanel.
    hide();
}

void RemoteContentView::loadRemoteContent()
{
    if (m_webView) {
        // Set before the reload, so that the reload already runs with it.
        m_webView->setForceRemoteContent(true);
        m_webView->reloadMessage();
    }
    hidePanel();
}

void RemoteContentView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor base = palette().color(QPalette::AlternateBase);
    QLinearGradient gradient(rect().topLeft(), rect().bottomLeft());
    gradient.setColorAt(0, base);
    // A factor of 111 divides the brightness by 1.11, so 222 becomes about 200.
    gradient.setColorAt(1, base.darker(111));
    p.fillRect(rect(), gradient);
}
