// TransitionFader.cpp: pictures of the content and the fade between them.
#include "TransitionFader.h"

#include "ViewPinning.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>

#include <cmath>

// Fades between two picture labels stacked in a container that starts hidden and without a parent.
// Only the upper picture changes opacity, so the lower one shows through. The animation's state
// changes drive the rest: Running marks the fade as in progress, and Stopped either hides the
// container or, after an early stop, pictures the container itself as the new outgoing content.
TransitionFader::TransitionFader(const QRect &frame, double durationSeconds, QObject *parent)
    : QObject(parent), m_parentView(new QWidget), m_duration(durationSeconds)
{
    m_parentView->setGeometry(frame);
    m_parentView->hide();
}

TransitionFader::~TransitionFader()
{
    // Stopping comes before the deletion because it calls animationStateChanged() at once, which
    // may still picture the container.
    if (m_animation)
        m_animation->stop();
    delete m_parentView.data();
}

QLabel *TransitionFader::screenshotWithView(QWidget *view)
{
    auto *picture = new QLabel;
    picture->setScaledContents(true); // stretches along both axes with the label
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (view) {
        const QRect visible = view->visibleRegion().boundingRect();
        // A view with nothing visible, such as a hidden one, is pictured whole instead of giving
        // an empty picture.
        const QRect area = visible.isEmpty() ? view->rect() : visible;
        picture->setPixmap(view->grab(area));
        picture->setGeometry(area);
    }
    return picture;
}

QLabel *TransitionFader::takePicture(QWidget *view)
{
    QLabel *picture = screenshotWithView(view);
    auto *effect = new QGraphicsOpacityEffect(picture);
    effect->setOpacity(1); // not Qt's default of 0.7
    picture->setGraphicsEffect(effect);
    return picture;
}

double TransitionFader::fromOpacity() const
{
    if (!m_fromView)
        return 1;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_fromView->graphicsEffect());
    return effect ? effect->opacity() : 1;
}

void TransitionFader::setOpacity(QLabel *picture, double opacity)
{
    if (auto *effect = picture ? qobject_cast<QGraphicsOpacityEffect *>(picture->graphicsEffect()) : nullptr)
        effect->setOpacity(opacity);
}

void TransitionFader::setFromView(QWidget *view)
{
    if (!m_parentView)
        return;
    if (m_inProgress) {
        // The picture keeps the opacity the fade has reached; stopping the fade makes what is on
        // screen the outgoing picture (animationStateChanged). `view` is not pictured.
        if (m_animation)
            m_animation->stop();
        return;
    }
    // The new picture is taken before the old one is deleted: after an interrupted fade `view` is
    // the container, and the old picture is part of what must be captured.
    QLabel *picture = takePicture(view);
    picture->setParent(m_parentView);
    delete m_fromView;
    m_fromView = picture;
    widgethelpers::stretchToSuperview(picture);
    picture->show();
    picture->raise(); // the outgoing picture lies above the incoming one
    m_parentView->show();
    m_parentView->raise();
}

void TransitionFader::setToView(QWidget *view)
{
    if (!m_parentView)
        return;
    QLabel *picture = takePicture(view);
    picture->setParent(m_parentView);
    delete m_toView;
    m_toView = picture;
    widgethelpers::stretchToSuperview(picture);
    picture->show();
    // A newly added child lies on top of its siblings, so it has to be moved below the outgoing
    // picture.
    if (m_fromView)
        picture->stackUnder(m_fromView);
}

void TransitionFader::animate()
{
    if (!m_fromView)
        return;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_fromView->graphicsEffect());
    effect->setOpacity(1);
    auto *animation = new QPropertyAnimation(effect, "opacity", this);
    // A duration of 0.25 s gives 250 ms; 5e-05 s gives 0.05, which rounds to 0, and negative
    // values also become 0.
    animation->setDuration(int(std::lround(std::max(m_duration, 0.0) * 1000)));
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    connect(animation, &QAbstractAnimation::stateChanged, this,
            [this](QAbstractAnimation::State newState, QAbstractAnimation::State) {
                animationStateChanged(int(newState));
            });
    // Set before start(), since a zero-length animation can run and stop within that call, and the
    // handler needs the pointer to recognise a finished fade.
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TransitionFader::animationStateChanged(int newState)
{
    if (newState == QAbstractAnimation::Running) {
        m_inProgress = true;
        return;
    }
    if (newState != QAbstractAnimation::Stopped)
        return;
    const bool finished = m_animation && m_animation->currentTime() >= m_animation->duration();
    // Cleared before setFromView() is called below, which would otherwise take its in-progress
    // branch and picture nothing.
    m_inProgress = false;
    if (!m_parentView)
        return;
    if (finished) {
        m_parentView->hide();
        setOpacity(m_fromView, 0);
        return;
    }
    // Interrupted: what the container shows now becomes the outgoing picture.
    setFromView(m_parentView);
}

void TransitionFader::cancel()
{
    // The pictures stay in the hidden container until the next setFromView() or setToView()
    // replaces them.
    if (m_parentView)
        m_parentView->hide();
}
