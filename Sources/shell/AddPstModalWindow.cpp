// AddPstModalWindow.cpp: layout of the add-files window.
#include "AddPstModalWindow.h"

#include "LocalizedStrings.h"
#include "PercentagePie.h"
#include "SystemLook.h"

#include <QTextDocument>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Every widget gets this window as its parent, so Qt deletes them with it. The Cancel button only
// emits cancelRequested; closing is left to whoever runs the window.
AddPstModalWindow::AddPstModalWindow(QWidget *parent)
    : QDialog(parent), m_currentWork(new QLabel(this)), m_path(new QLabel(this)),
      m_progress(new QProgressBar(this)), m_wheel(new PercentagePie(this)),
      m_cancel(new QPushButton(platform::localizedString(QStringLiteral("Cancel")), this))
{
    setObjectName(QStringLiteral("addPstModalWindow"));
    setWindowTitle(platform::localizedString(QStringLiteral("Adding PST Files")));
    setModal(true);
    m_currentWork->setObjectName(QStringLiteral("addPstCurrentWork"));
    m_path->setObjectName(QStringLiteral("addPstPathText"));
    m_progress->setObjectName(QStringLiteral("addPstProgress"));
    m_wheel->setObjectName(QStringLiteral("addPstWorkingWheel"));
    m_cancel->setObjectName(QStringLiteral("addPstCancelButton"));
    m_currentWork->setTextFormat(Qt::PlainText);
    m_currentWork->setFont(helpers::systemFontOfSize(13, true));
    m_path->setTextFormat(Qt::PlainText);
    // Lets the label become narrower than its text, so a long path cannot force the layout past
    // the fixed width.
    m_path->setMinimumWidth(1);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_wheel->setIndeterminate(true);
    m_wheel->setFixedSize(18, 18);
    // Push buttons in a QDialog are auto-default, so Enter would otherwise press Cancel.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &AddPstModalWindow::cancelRequested);

    auto *progress = new QHBoxLayout;
    progress->addWidget(m_progress, 1);
    progress->addWidget(m_wheel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_currentWork);
    layout->addWidget(m_path);
    layout->addLayout(progress);
    layout->addLayout(buttons);
    setFixedWidth(460);
}

// Keeps the whole path for path() and the tool tip and shows a shortened one. The width is taken
// as at least 400 because the label may not be laid out yet. The tool tip is escaped so that
// characters such as "<" or "&" in a path are not read as markup.
void AddPstModalWindow::setPath(const QString &path)
{
    m_fullPath = path;
    m_path->setText(m_path->fontMetrics().elidedText(path, Qt::ElideMiddle, qMax(m_path->width(), 400)));
    m_path->setToolTip(Qt::convertFromPlainText(path));
}

// QDialog::reject() is deliberately not called, so the window stays open.
void AddPstModalWindow::reject()
{
    // The window closes when its batch ends; until then Escape and the close button cancel it.
    if (m_cancel->isEnabled())
        emit cancelRequested();
}
