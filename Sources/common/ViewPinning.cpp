// ViewPinning.cpp: a view that follows its parent's size.
#include "ViewPinning.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace
{

// Lives as a child of the pinned view and watches the parent's resizes.
class StretchToParent : public QObject
{
public:
    explicit StretchToParent(QWidget *view) : QObject(view), m_view(view)
    {
        setObjectName(QStringLiteral("stretchToSuperview"));
        m_parent = view->parentWidget();
        m_parent->installEventFilter(this);
        view->setGeometry(m_parent->rect());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_parent && event->type() == QEvent::Resize && m_view &&
            m_view->parentWidget() == m_parent)
            m_view->setGeometry(m_parent->rect());
        return false;
    }

private:
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_parent;
};

} // namespace

namespace widgethelpers
{

void stretchToSuperview(QWidget *view)
{
    if (!view || !view->parentWidget())
        return;
    for (QObject *child : view->children()) {
        if (child->objectName() == u"stretchToSuperview" && dynamic_cast<StretchToParent *>(child)) {
            view->setGeometry(view->parentWidget()->rect());
            return;
        }
    }
    new StretchToParent(view);
}

} // namespace widgethelpers
