// SystemLook.cpp: palette colours, scaled fonts and the compiled-in artwork.
#include "SystemLook.h"

#include "ColorMath.h"
#include "LocalizedStrings.h"
#include "NotificationCenter.h"
#include "PSTPreferencesController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <mutex>

// The artwork is compiled into this static library; registered on first use so that the linker
// keeps it.
static void initUikitResources()
{
    Q_INIT_RESOURCE(uikit);
}

namespace helpers
{

namespace
{

// The size, in points, of the standard text of the desktop the views were designed on.
constexpr double kDesignTextPoints = 13.0;

QColor mix(const QColor &a, const QColor &b, double t)
{
    const QColor x = a.toRgb(), y = b.toRgb();
    return QColor::fromRgbF(float(x.redF() + (y.redF() - x.redF()) * t),
                            float(x.greenF() + (y.greenF() - x.greenF()) * t),
                            float(x.blueF() + (y.blueF() - x.blueF()) * t), 1.0f);
}

} // namespace

QColor labelColor(const QPalette &palette)
{
    return palette.color(QPalette::WindowText);
}

QColor secondaryLabelColor(const QPalette &palette)
{
    // Opaque, so that what is drawn does not depend on what lies below.
    return secondaryTextColor(palette.color(QPalette::WindowText), palette.color(QPalette::Window));
}

QColor windowBackgroundColor(const QPalette &palette)
{
    return palette.color(QPalette::Window);
}

QColor textBackgroundColor(const QPalette &palette)
{
    return palette.color(QPalette::Base);
}

AttributedString readableText(const AttributedString &text, const QPalette &palette,
                              QPalette::ColorRole background)
{
    return text.readableOn(palette.color(background), labelColor(palette));
}

QColor controlAccentColor(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

QColor selectedTextColor(const QPalette &palette)
{
    return palette.color(QPalette::HighlightedText);
}

QColor systemGrayColor()
{
    return QColor(0x8e, 0x8e, 0x93);
}

QColor systemRedColor()
{
    return QColor(0xff, 0x3b, 0x30);
}

bool isDarkPalette(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

QColor secondaryTextColor(const QColor &text, const QColor &background)
{
    constexpr double kLeast = 4.5;
    for (double t = 0.5; t > 0; t -= 0.05) {
        const QColor quieter = mix(text, background, t);
        if (contrastWithColor(quieter, background) >= kLeast)
            return quieter;
    }
    return mix(text, background, 0);
}

QColor namedColor(const QString &name, const QPalette &palette)
{
    struct Named {
        const char *name;
        QColor light, dark;
    };
    static const Named kColors[] = {
        {"cal-today-bkg", QColor(255, 236, 200), QColor(92, 72, 32)},
        {"cal-weekend-bkg", QColor(0, 0, 0, 14), QColor(255, 255, 255, 14)},
        {"cal-today-text", QColor(200, 40, 40), QColor(255, 120, 110)},
    };
    for (const Named &c : kColors)
        if (name == QLatin1String(c.name))
            return isDarkPalette(palette) ? c.dark : c.light;
    return QColor();
}

double screenPointSize(double points)
{
    double base = 0;
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        const QFont font = QApplication::font();
        base = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / 96.0;
    }
    if (base <= 0)
        base = 10;
    return std::max(1.0, points * base / kDesignTextPoints);
}

QFont systemFontOfSize(double points, bool bold)
{
    QFont font = qobject_cast<QApplication *>(QCoreApplication::instance()) ? QApplication::font() : QFont();
    font.setPointSizeF(screenPointSize(points));
    font.setBold(bold);
    return font;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

namespace
{

// Lives as a child of the widget it repaints, so that its observation ends with the widget.
class ContentAppearanceFollower : public QObject
{
public:
    explicit ContentAppearanceFollower(QWidget *widget) : QObject(widget), m_widget(widget)
    {
        apply();
        platform::NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("com.veltrane.contentModeChanged"), nullptr,
            [this](const platform::Notification &) { QMetaObject::invokeMethod(this, [this] { apply(); }); },
            this);
    }
    ~ContentAppearanceFollower() override
    {
        platform::NotificationCenter::defaultCenter().removeObserversOf(this);
    }

private:
    void apply() { m_widget->setPalette(PSTPreferencesController::contentPalette()); }

    QWidget *m_widget;
};

} // namespace

void followContentAppearance(QWidget *widget)
{
    static const char *const kFollowing = "pststrellFollowsContentAppearance";
    if (!widget || widget->property(kFollowing).toBool())
        return;
    widget->setProperty(kFollowing, true);
    new ContentAppearanceFollower(widget);
}

namespace
{

// The palette a segment of a switch takes while it is on, from the palette the switch has: a dark
// palette with its button and button text colours swapped, a light one as it is.
QPalette checkedSegmentPalette(const QPalette &palette)
{
    if (!isDarkPalette(palette))
        return palette;
    QPalette on = palette;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        const auto g = QPalette::ColorGroup(group);
        on.setColor(g, QPalette::Button, palette.color(g, QPalette::ButtonText));
        on.setColor(g, QPalette::ButtonText, palette.color(g, QPalette::Button));
    }
    return on;
}

// Lives as a child of the segment it colours. The segment's own palette holds only the two button
// roles, and only while it is on: every other role, and both while it is off, come from its
// parent, whose change reaches the segment as a PaletteChange.
class CheckedSegmentMarker : public QObject
{
public:
    explicit CheckedSegmentMarker(QAbstractButton *button) : QObject(button), m_button(button)
    {
        button->installEventFilter(this);
        connect(button, &QAbstractButton::toggled, this, [this] { apply(); });
        apply();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        if (m_applying)
            return;
        m_applying = true;
        const QWidget *parent = m_button->parentWidget();
        const QPalette inherited = parent ? parent->palette() : QApplication::palette(m_button);
        const QPalette on = checkedSegmentPalette(inherited);
        QPalette own; // no role of its own: the inherited palette
        if (m_button->isChecked() && on != inherited) {
            for (int group = 0; group < QPalette::NColorGroups; ++group)
                for (const QPalette::ColorRole role : {QPalette::Button, QPalette::ButtonText})
                    own.setColor(QPalette::ColorGroup(group), role,
                                 on.color(QPalette::ColorGroup(group), role));
        }
        m_button->setPalette(own);
        m_applying = false;
    }

    QAbstractButton *m_button;
    bool m_applying = false;
};

} // namespace

void markCheckedSegment(QAbstractButton *button)
{
    static const char *const kMarked = "pststrellMarksCheckedSegment";
    if (!button || button->property(kMarked).toBool())
        return;
    button->setProperty(kMarked, true);
    new CheckedSegmentMarker(button);
}

void nameClearButton(QLineEdit *field)
{
    // Qt's clear button is a tool button of the field's own (its only one: our fields have no other
    // actions beside their text).
    for (QToolButton *button : field->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        button->setAccessibleName(platform::localizedString(QStringLiteral("Clear")));
}

void nameOverflowButtons(QWidget *bars)
{
    // The button Qt gives a tool bar, and the one it gives a menu bar, shown when the bar's items
    // do not fit, go by these object names.
    const struct {
        const char *object, *name;
    } kinds[] = {{"qt_toolbar_ext_button", "More toolbar items"}, {"qt_menubar_ext_button", "More menus"}};
    for (const auto &kind : kinds)
        for (QToolButton *button : bars->findChildren<QToolButton *>(QString::fromLatin1(kind.object)))
            button->setAccessibleName(platform::localizedString(QString::fromLatin1(kind.name)));
}

QLabel *newTextLine(QWidget *parent, double points, bool bold)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFontOfSize(points, bold));
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

AttributedString screenScaled(const AttributedString &text)
{
    AttributedString copy;
    for (TextRun run : text.runs()) {
        if (run.style.hasFont())
            run.style.pointSize = screenPointSize(run.style.pointSize);
        copy.append(run.text, run.style);
    }
    return copy;
}

QImage bundleImage(const QString &name, const QSize &size, qreal devicePixelRatio)
{
    static std::once_flag once;
    std::call_once(once, initUikitResources);
    const QString svg = QStringLiteral(":/images/%1.svg").arg(name);
    if (QFile::exists(svg)) {
        QImageReader reader(svg);
        const QSize points = size.isEmpty() ? reader.size() : size;
        const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
        reader.setScaledSize(points * ratio);
        QImage image = reader.read();
        image.setDevicePixelRatio(ratio);
        return image;
    }
    return QImage(QStringLiteral(":/images/%1.png").arg(name));
}

} // namespace helpers
