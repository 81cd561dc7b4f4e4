// TransitionFader.h: a cross-fade from one displayed item to the next.
//
// The fader keeps a container widget (view()) that the caller lays over the content area. It
// holds two pictures (screenshots in image labels, stretched with the container): the outgoing
// content on top and the incoming content below. animate() fades the outgoing picture out over
// `duration` seconds; when the fade ends the container hides and the live content shows.
//
// Calling order: setFromView() with the content that is about to change (the container shows its
// picture at once, hiding the change behind it), then, when the new content is ready, setToView()
// with it and animate(); cancel() when no fade is wanted after all. setFromView() during a fade
// stops it where it is and keeps what is on screen as the new outgoing picture, so that the next
// fade starts from there.
//
// Durations are rounded to whole milliseconds; the main window's 5e-05 s gives an immediate
// switch. States: idle (hidden), armed (outgoing picture shown), fading (inProgress), and after an
// interrupted fade armed again. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

class QLabel;
class QPropertyAnimation;
class QWidget;

class TransitionFader : public QObject
{
    Q_OBJECT

public:
    // A fader whose container has `frame` (in the coordinates of the parent it will be given).
    TransitionFader(const QRect &frame, double durationSeconds, QObject *parent = nullptr);
    ~TransitionFader() override; // deletes the container (and with it the pictures)

    QWidget *view() const { return m_parentView; }
    QLabel *fromView() const { return m_fromView; }
    QLabel *toView() const { return m_toView; }
    void setFromView(QWidget *view);
    void setToView(QWidget *view);

    bool inProgress() const { return m_inProgress; }
    double duration() const { return m_duration; }
    void setDuration(double seconds) { m_duration = seconds; }
    // The outgoing picture's opacity now (1 when there is none).
    double fromOpacity() const;

    void animate();
    void cancel();

    // A new label showing what `view` shows of itself now, stretching with its own size; an empty
    // label (no picture) for a null view. The caller owns it.
    static QLabel *screenshotWithView(QWidget *view);

private:
    void animationStateChanged(int newState);
    void setOpacity(QLabel *picture, double opacity);
    QLabel *takePicture(QWidget *view);

    QPointer<QWidget> m_parentView;
    QLabel *m_fromView = nullptr; // child of the container, or null
    QLabel *m_toView = nullptr;   // child of the container, or null
    QPointer<QPropertyAnimation> m_animation;
    bool m_inProgress = false;
    double m_duration;
};
