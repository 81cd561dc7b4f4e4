// ImageHelpers.h: image helpers for the custom views: encoding as file data, tinting,
// stamping and rounded corners for contact photos.
//
// Images are QImage, safe to use off the GUI thread. An image's "point size" is its
// deviceIndependentSize() (pixel size divided by its device pixel ratio); helpers that must keep a
// point size different from the pixel size set the device pixel ratio accordingly. Every function
// returns a new image and leaves its argument alone.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

namespace helpers
{

// Image file types, numbered as the bitmap file types of the system the program came from.
enum ImageFileType { TIFF = 0, BMP = 1, GIF = 2, JPEG = 3, PNG = 4, JPEG2000 = 5 };

// The image encoded as `fileType`. A type of 6 or more (or below 0), and a type this system cannot
// write (TIFF, GIF and JPEG 2000 without their image plug-ins), give PNG. The file records a
// resolution of 72 dpi times the device pixel ratio, so the point size survives a round trip.
// Empty for a null image.
QByteArray fileDataForFormat(const QImage &image, int fileType);
// The image format actually used for `fileType` ("png", "jpeg", "bmp", "tiff", "gif", "jp2").
QByteArray formatNameForFileType(int fileType);
// Writes fileDataForFormat() to `path` atomically (temporary file, then rename). False on failure
// or for a null image.
bool saveImageWithAtURL(const QImage &image, const QString &path, int withFormat);

// A copy whose opaque pixels take `color` (drawn with source-atop: transparency is kept, colour
// replaced). An invalid colour gives an unchanged copy.
QImage imageTintedWithColor(const QImage &image, const QColor &color);
QImage old_imageTintedWithColor(const QImage &image, const QColor &color); // the same result
// The image in shades of `color`: each pixel's luminance (0.2125 R + 0.7154 G + 0.0721 B) times
// the colour, alpha kept. (A monochrome filter at full intensity.)
QImage tintedWithColor(const QImage &image, const QColor &color);

// A new image of the receiver's pixel size: the receiver, then `stamp` scaled over the whole
// area, each drawn source-over at full opacity. Its point size is the stamp's point size.
QImage stampImage(const QImage &image, const QImage &stamp);

// The image converted to 8-bit sRGB with alpha (its own colour space, if any, converted).
QImage imageWithColorColorSpace(const QImage &image);

// The image clipped to a rounded rectangle of its point size (corner radius `radius` in points),
// pixels outside transparent; premultiplied ARGB. The image itself, unchanged, when it is null, its
// size is not usable or the new image cannot be allocated.
QImage roundCornersWithRadius(const QImage &image, double radius);

// The image file `data` holds, made small enough to fit `fit` pixels (its aspect ratio kept, never
// enlarged; decoded at that size where the format allows, as JPEG does, so the whole image is
// never held) and clipped to a rounded rectangle whose corner radius is `radius` pixels of the
// whole image, scaled with it: the same picture as roundCornersWithRadius(whole image, radius)
// scaled down. Premultiplied ARGB, device pixel ratio 1. Null when `data` is no image or `fit` is
// empty.
QImage roundedThumbnailFromData(const QByteArray &data, const QSize &fit, double radius);

} // namespace helpers
