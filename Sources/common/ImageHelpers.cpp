// ImageHelpers.cpp: image encoding, tinting, stamping and rounded corners with QPainter.
#include "ImageHelpers.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>

namespace helpers
{

namespace
{

// Inches per metre: QImage keeps its resolution in dots per metre.
constexpr double kMetresPerInch = 0.0254;

// Looks the name up exactly as given, so it must be in the lower-case form that Qt lists.
bool canWrite(const QByteArray &format)
{
    return QImageWriter::supportedImageFormats().contains(format);
}

} // namespace

QByteArray formatNameForFileType(int fileType)
{
    QByteArray name;
    switch (fileType) {
    case TIFF:
        name = "tiff";
        break;
    case BMP:
        name = "bmp";
        break;
    case GIF:
        name = "gif";
        break;
    case JPEG:
        name = "jpeg";
        break;
    case JPEG2000:
        name = "jp2";
        break;
    default:
        name = "png";
        break;
    }
    // The check is made after the switch, so a known type without a writer falls back to PNG in
    // the same way as an unknown number.
    return canWrite(name) ? name : QByteArray("png");
}

QByteArray fileDataForFormat(const QImage &image, int fileType)
{
    if (image.isNull())
        return QByteArray();
    // The resolution is set on a copy, which leaves the caller's image as it was.
    QImage copy = image;
    const double dpi = 72.0 * image.devicePixelRatio();
    // At ratio 1 this is 72 / 0.0254 = 2834.6, stored as 2835 dots per metre; at ratio 2 it is 144
    // / 0.0254 = 5669.3, stored as 5669.
    copy.setDotsPerMeterX(int(std::lround(dpi / kMetresPerInch)));
    copy.setDotsPerMeterY(int(std::lround(dpi / kMetresPerInch)));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    const QByteArray format = formatNameForFileType(fileType);
    // A failed save may leave part of a file in the buffer, so an empty array is returned instead;
    // saveImageWithAtURL takes that as failure.
    if (!copy.save(&buffer, format.constData()))
        return QByteArray();
    return out;
}

bool saveImageWithAtURL(const QImage &image, const QString &path, int withFormat)
{
    const QByteArray data = fileDataForFormat(image, withFormat);
    if (data.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Leaving before commit() discards the temporary file, so a file already at the path keeps its
    // old content.
    if (file.write(data) != data.size())
        return false;
    return file.commit();
}

QImage imageTintedWithColor(const QImage &image, const QColor &color)
{
    if (image.isNull())
        return QImage();
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!color.isValid())
        return out;
    QPainter p(&out);
    // Source-atop weights the fill by the alpha already there: a pixel of alpha 128 keeps 128 and
    // an empty one stays empty. A colour that is itself translucent mixes with the old colour
    // instead of replacing it.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    // The size is in pixels while the painter counts in points. At ratio 2 the rectangle is twice
    // as wide and high as needed, and the excess is clipped.
    p.fillRect(QRect(QPoint(0, 0), out.size()), color);
    p.end();
    return out;
}

QImage old_imageTintedWithColor(const QImage &image, const QColor &color)
{
    return imageTintedWithColor(image, color);
}

QImage tintedWithColor(const QImage &image, const QColor &color)
{
    if (image.isNull())
        return QImage();
    // Not premultiplied, so the channels read below are the true colours whatever the alpha.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    if (!color.isValid())
        return out;
    const QColor c = color.toRgb();
    const double cr = c.redF(), cg = c.greenF(), cb = c.blueF();
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb px = line[x];
            // The weights add up to 1, so the result stays within 0 to 1. Pure green gives 0.7154;
            // tinted with white, each channel becomes 255 * 0.7154 = 182.
            const double lum = (0.2125 * qRed(px) + 0.7154 * qGreen(px) + 0.0721 * qBlue(px)) / 255.0;
            line[x] = qRgba(int(std::lround(255 * lum * cr)), int(std::lround(255 * lum * cg)),
                            int(std::lround(255 * lum * cb)), qAlpha(px));
        }
    }
    return out;
}

QImage stampImage(const QImage &image, const QImage &stamp)
{
    if (image.isNull())
        return QImage();
    // Made at the pixel size with ratio 1, so the painter's units are pixels until the ratio is
    // set at the end.
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return QImage();
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect all(QPoint(0, 0), out.size());
    QImage base = image;
    base.setDevicePixelRatio(1.0);
    p.drawImage(all, base);
    if (!stamp.isNull()) {
        QImage top = stamp;
        top.setDevicePixelRatio(1.0);
        p.drawImage(all, top);
    }
    p.end();
    // The result carries the stamp's point size.
    const QSizeF points = stamp.isNull() ? image.deviceIndependentSize() : stamp.deviceIndependentSize();
    // An image 64 pixels wide under a stamp 32 points wide gets ratio 2. The test keeps a zero
    // width out of the division.
    if (points.width() > 0)
        out.setDevicePixelRatio(out.width() / points.width());
    return out;
}

QImage imageWithColorColorSpace(const QImage &image)
{
    if (image.isNull())
        return QImage();
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    // An image without a colour space has nothing to convert from, so its values are kept as they
    // are.
    if (out.colorSpace().isValid() && out.colorSpace() != QColorSpace(QColorSpace::SRgb))
        out.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    return out;
}

QImage roundCornersWithRadius(const QImage &image, double radius)
{
    if (image.isNull())
        return image;
    const QSizeF points = image.deviceIndependentSize();
    // A fraction of a point is dropped: 101 pixels at ratio 2 are 50.5 points and give 50. The
    // result has one pixel per point. Both values are doubles, so the size check below cannot
    // overflow: 30000 x 30000 passes the side limits but needs 3.6e9 bytes and is refused.
    const double w = std::trunc(points.width()), h = std::trunc(points.height());
    // QImage holds at most 2^31 bytes per image; anything larger (or not finite) cannot be made.
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w > 32767 || h > 32767 ||
        w * h * 4 > double(std::numeric_limits<int>::max()))
        return image;
    QImage out(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return image;
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.setFillRule(Qt::WindingFill);
    clip.addRoundedRect(QRectF(0, 0, w, h), radius, radius);
    p.setClipPath(clip);
    QImage source = image;
    source.setDevicePixelRatio(1.0);
    p.drawImage(QRectF(0, 0, w, h), source);
    p.end();
    return out;
}

QImage roundedThumbnailFromData(const QByteArray &data, const QSize &fit, double radius)
{
    if (data.isEmpty() || fit.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size the header tells (invalid where a format does not say it before decoding).
    const QSize whole = reader.size();
    // 4000 x 3000 into 100 x 100 gives 100 x 75. 5000 x 10 would give a height of 0, which
    // expandedTo raises to 1 so that the image does not become empty.
    const auto fitted = [&fit](const QSize &size) {
        return size.width() > fit.width() || size.height() > fit.height()
                   ? size.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1))
                   : size;
    };
    // Must come before read(), which then delivers the image at the reduced size.
    if (whole.isValid())
        reader.setScaledSize(fitted(whole));
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // The radius is meant for the whole image, so its width is kept; without a size from the
    // header, the image just decoded is the whole one.
    const int wholeWidth = whole.isValid() ? whole.width() : image.width();
    // Shrinks an image whose size was unknown before decoding. The size already keeps the
    // proportions, so the scaling may ignore them; an image that fits is left alone.
    if (const QSize size = fitted(image.size()); size != image.size())
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // With ratio 1 points equal pixels, so roundCornersWithRadius keeps the size.
    image.setDevicePixelRatio(1.0);
    // A radius of 200 on an image 4000 wide becomes 200 * 100 / 4000 = 5 on a thumbnail 100 wide.
    QImage rounded = roundCornersWithRadius(image, radius * image.width() / std::max(1, wholeWidth));
    // roundCornersWithRadius may hand its argument back in the decoded format, so the format is
    // settled here.
    return rounded.format() == QImage::Format_ARGB32_Premultiplied
               ? rounded
               : rounded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace helpers
