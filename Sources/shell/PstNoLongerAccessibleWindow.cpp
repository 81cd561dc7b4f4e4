// PstNoLongerAccessibleWindow.cpp: layout and buttons of the files-no-longer-accessible window.
#include "PstNoLongerAccessibleWindow.h"

#include "LocalizedStrings.h"
#include "SystemLook.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the whole window in code and wires its buttons. Each button emits answered itself and
// then calls accept(), which does not pass through reject(), so one press gives one answer. The
// list stays empty until setListText fills it.
PstNoLongerAccessibleWindow::PstNoLongerAccessibleWindow(QWidget *parent)
    : QDialog(parent), m_text(new QPlainTextEdit(this)),
      m_dontAskAgain(new QCheckBox(platform::localizedString(QStringLiteral("Don't ask again")), this)),
      m_keep(new QPushButton(platform::localizedString(QStringLiteral("Keep References")), this)),
      m_remove(new QPushButton(platform::localizedString(QStringLiteral("Remove References")), this))
{
    using platform::localizedString;
    setObjectName(QStringLiteral("pstNoLongerAccessibleWindow"));
    setWindowTitle(localizedString(QStringLiteral("Files No Longer Accessible")));
    setWindowModality(Qt::ApplicationModal);
    m_text->setObjectName(QStringLiteral("pstNoLongerAccessibleTextView"));
    m_text->setReadOnly(true);
    // Keeps each path on a line of its own, however long; the view scrolls sideways instead.
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_dontAskAgain->setObjectName(QStringLiteral("pstNoLongerAccessibleDontAskAgain"));
    m_keep->setObjectName(QStringLiteral("pstNoLongerAccessibleKeep"));
    m_remove->setObjectName(QStringLiteral("pstNoLongerAccessibleRemove"));
    // Makes Enter choose the answer that loses nothing, unless another button has the focus.
    m_keep->setDefault(true);

    auto *title =
        new QLabel(localizedString(QStringLiteral("Some PST files are no longer accessible")), this);
    // A QLabel otherwise guesses from the text whether it is rich text; this shows a translation
    // exactly as written.
    title->setTextFormat(Qt::PlainText);
    title->setFont(helpers::systemFontOfSize(13, true));
    auto *explanation =
        new QLabel(localizedString(QStringLiteral(
                       "These files could not be opened. They may have been moved, deleted or damaged. "
                       "Keep their references to try again at the next start, or remove them.")),
                   this);
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);

    // The answer goes out before accept() hides the window, and the check box is read at the
    // moment of the press.
    connect(m_keep, &QPushButton::clicked, this, [this] {
        emit answered(false, m_dontAskAgain->isChecked());
        accept();
    });
    connect(m_remove, &QPushButton::clicked, this, [this] {
        emit answered(true, m_dontAskAgain->isChecked());
        accept();
    });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_dontAskAgain);
    buttons->addStretch();
    buttons->addWidget(m_remove);
    buttons->addWidget(m_keep);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(explanation);
    // The stretch of 1 gives all spare height to the list when the window grows.
    layout->addWidget(m_text, 1);
    layout->addLayout(buttons);
    resize(560, 320);
}

// Replaces the earlier list rather than adding to it.
void PstNoLongerAccessibleWindow::setListText(const QString &text)
{
    m_text->setPlainText(text);
}

// Escape and the title bar's close button end up here. The check box is deliberately passed as
// false even if it is ticked, so dismissing the window answers Keep for this time only and never
// makes a lasting choice.
void PstNoLongerAccessibleWindow::reject()
{
    emit answered(false, false);
    QDialog::reject();
}
