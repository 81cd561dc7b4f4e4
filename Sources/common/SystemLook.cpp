// SystemLook.cpp: palette colours, scaled fonts and the compiled-in artwork.
#include "SystemLook.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QLabel>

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
    return mix(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.5);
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
