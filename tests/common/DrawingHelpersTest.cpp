// Tests of the colour, image and path helpers (ColorMath, ImageHelpers, OutlinePaths).
#include "OutlinePaths.h"
#include "ColorMath.h"
#include "ImageHelpers.h"
#include "WidgetTesting.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Half of one 8-bit step, about 0.002: rounding passes, but a channel that is off by a whole byte
// value fails.
constexpr double kEps = 1.0 / 255 / 2; // QColor keeps 16 bits a channel; byte values survive

// Compares channel by channel with a tolerance, because QColor's own equality is exact and would
// reject values such as 0.65 after rounding.
void expectRgba(const QColor &c, double r, double g, double b, double a)
{
    EXPECT_NEAR(c.redF(), r, kEps);
    EXPECT_NEAR(c.greenF(), g, kEps);
    EXPECT_NEAR(c.blueF(), b, kEps);
    EXPECT_NEAR(c.alphaF(), a, kEps);
}

TEST(DrawingHelpersTest, ColorWithHex)
{
    // The alpha value sits in the lowest byte, unlike Qt's QRgb, which has it in the highest:
    // 0xFF000080 is red 255 with alpha 128.
    expectRgba(helpers::colorWithHex(0xFF000080), 1.0, 0, 0, 128 / 255.0);
    expectRgba(helpers::colorWithHex(0x01020304), 1 / 255.0, 2 / 255.0, 3 / 255.0, 4 / 255.0);
    expectRgba(helpers::colorWithHex(0x00000000), 0, 0, 0, 0);
}

TEST(DrawingHelpersTest, LuminanceContrastAndTextColour)
{
    // Red and blue alone pin their weights, 0.2126 and 0.0722, and white pins the sum of all three
    // at 1. The text colour expected is the one with more contrast: red has 0.2626 / 0.05 = 5.3
    // against black and 1.05 / 0.2626 = 4.0 against white, so black wins, while blue has 2.4
    // against 8.6, so white wins.
    struct Case {
        const char *what;
        QColor color;
        double luminance;
        bool blackText;
    } cases[] = {
        {"white", QColor::fromRgbF(1, 1, 1), 1.0, true},
        {"black", QColor::fromRgbF(0, 0, 0), 0.0, false},
        {"mid grey", QColor::fromRgbF(0.5, 0.5, 0.5), 0.21404114, true},
        {"blue", QColor::fromRgbF(0, 0, 1), 0.0722, false},
        {"red", QColor::fromRgbF(1, 0, 0), 0.2126, true},
        {"dark channel", QColor::fromRgbF(0.03, 0.03, 0.03), 0.03 / 12.92, false}, // linear part
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(helpers::relativeLuminance(c.color), c.luminance, 1e-4);
        const QColor text = helpers::contrastTextColor(c.color);
        expectRgba(text, c.blackText ? 0 : 1, c.blackText ? 0 : 1, c.blackText ? 0 : 1, 1);
    }
    // The ratio is (lighter + 0.05) / (darker + 0.05): 1.05 / 0.05 = 21 for the extremes, and 1
    // for a colour against itself.
    EXPECT_NEAR(helpers::contrastWithColor(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(helpers::contrastWithColor(Qt::white, Qt::black), 21.0, 1e-9); // order does not matter
    EXPECT_NEAR(helpers::contrastWithColor(Qt::red, Qt::red), 1.0, 1e-9);
}

TEST(DrawingHelpersTest, BrightnessAndGradient)
{
    // The factor multiplies red, green and blue but leaves alpha alone: 0.5 * 1.3 = 0.65, and 0.9
    // * 1.3 = 1.17 is cut to 1.
    struct Case {
        const char *what;
        QColor in;
        double factor;
        QColor out;
    } cases[] = {
        {"darker", QColor::fromRgbF(1, 0, 0, 0.5), 0.75, QColor::fromRgbF(0.75, 0, 0, 0.5)},
        {"lighter", QColor::fromRgbF(0.5, 0.25, 0.25), 1.3, QColor::fromRgbF(0.65, 0.325, 0.325)},
        {"capped at 1", QColor::fromRgbF(0.9, 0.9, 0.9), 1.3, QColor::fromRgbF(1, 1, 1)},
        {"grey stays grey", QColor::fromRgbF(0.4, 0.4, 0.4), 0.5, QColor::fromRgbF(0.2, 0.2, 0.2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QColor got = helpers::changeBrightness(c.in, c.factor);
        expectRgba(got, c.out.redF(), c.out.greenF(), c.out.blueF(), c.out.alphaF());
    }
    // These two are fixed factors, 0.75 and 1.3: blue goes from 1 to 0.75 and green from 0.5 to
    // 0.65.
    expectRgba(helpers::getDarkerColor(QColor::fromRgbF(0, 0, 1)), 0, 0, 0.75, 1);
    expectRgba(helpers::getLighterColor(QColor::fromRgbF(0, 0.5, 0)), 0, 0.65, 0, 1);

    // From white to black with 0.25: the step starts at the smaller value, so 0.25, not 0.75.
    expectRgba(helpers::gradientComponentToColor(Qt::white, Qt::black, 0.25), 0.25, 0.25, 0.25, 1);
    expectRgba(helpers::gradientComponentToColor(Qt::black, Qt::white, 0.25), 0.25, 0.25, 0.25, 1);
    // Each channel is worked out by itself: red 0.2 + 0.5 * 0.4 = 0.4, green 0 + 0.5 * 1 = 0.5,
    // and blue has no distance to cover. Alpha is not blended, since the result is opaque although
    // one input has 0.3.
    expectRgba(helpers::gradientComponentToColor(QColor::fromRgbF(0.2, 1, 0.5, 0.3),
                                                 QColor::fromRgbF(0.6, 0, 0.5), 0.5),
               0.4, 0.5, 0.5, 1);
}

// Left half opaque green, right half fully transparent, so one image serves both for colour and
// for transparency checks. A new QImage has uninitialised pixels, so the fill must come before the
// painting.
QImage testImage(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h, QColor(10, 200, 30));
    return img;
}

TEST(DrawingHelpersTest, FileData_EncodesOrFallsBackToPng)
{
    QImage img = testImage(20, 10);
    // Two pixels to a point; the resolution check on the PNG output below relies on it.
    img.setDevicePixelRatio(2.0);
    struct Case {
        int type;
        QByteArray expectedFormat; // empty: whatever this system writes for the type, else PNG
    } cases[] = {{1, "bmp"},  {3, "jpeg"}, {4, "png"}, {6, "png"}, {7, "png"},
                 {-1, "png"}, {0, ""},     {2, ""},    {5, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const QByteArray data = helpers::fileDataForFormat(img, c.type);
        ASSERT_FALSE(data.isEmpty());
        QBuffer buf;
        buf.setData(data);
        QImageReader reader(&buf);
        // The reader is given bytes without a name or format, so this is detected from the content
        // and shows what was really written.
        const QByteArray format = reader.format();
        // For the types left open the helper's own answer is the reference, so the test holds
        // whether or not the matching Qt image plugin is installed. The data must still agree with
        // the name the helper reports.
        if (!c.expectedFormat.isEmpty())
            EXPECT_EQ(format, c.expectedFormat);
        else
            EXPECT_EQ(format, helpers::formatNameForFileType(c.type));
        const QImage back = reader.read();
        EXPECT_EQ(back.size(), QSize(20, 10));
        if (format == "png") { // 144 dpi: 20 x 10 pixels are 10 x 5 points
            // Metres to inches: 72 dpi times the ratio of 2 is 144. PNG stores whole dots per
            // metre, 5669 instead of 5669.3, which the tolerance absorbs.
            EXPECT_NEAR(back.dotsPerMeterX() * 0.0254, 144.0, 0.5);
        }
    }
    // A null image gives empty data even for a type that can be written.
    EXPECT_TRUE(helpers::fileDataForFormat(QImage(), 4).isEmpty());

    QTemporaryDir dir;
    const QString path = dir.filePath("photo.png");
    EXPECT_TRUE(helpers::saveImageWithAtURL(img, path, 4));
    EXPECT_EQ(QImage(path).size(), QSize(20, 10));
    // Missing folders are not created; the save reports failure instead.
    EXPECT_FALSE(helpers::saveImageWithAtURL(img, dir.filePath("no/such/folder/x.png"), 4));
}

TEST(DrawingHelpersTest, Tinting_KeepsTransparencyAndColoursOpaquePixels)
{
    const QImage img = testImage(8, 4);
    const QImage tinted = helpers::imageTintedWithColor(img, QColor(0, 0, 255));
    // With a width of 8 the painted half ends at x = 3, so x = 1 is opaque and x = 6 is
    // transparent.
    EXPECT_EQ(tinted.pixelColor(1, 1), QColor(0, 0, 255));
    EXPECT_EQ(tinted.pixelColor(6, 1).alpha(), 0);
    EXPECT_EQ(helpers::old_imageTintedWithColor(img, QColor(0, 0, 255)).pixelColor(1, 1), QColor(0, 0, 255));
    EXPECT_EQ(helpers::imageTintedWithColor(img, QColor()).pixelColor(1, 1),
              QColor(10, 200, 30)); // unchanged copy

    QImage white(2, 1, QImage::Format_ARGB32);
    white.setPixel(0, 0, qRgba(255, 255, 255, 255));
    white.setPixel(1, 0, qRgba(0, 0, 0, 77));
    const QImage mono = helpers::tintedWithColor(white, QColor(200, 100, 0));
    // White takes the tint in full and black stays black, as multiplying each channel by the tint
    // gives. Alpha passes through unchanged, 77 included.
    EXPECT_EQ(mono.pixel(0, 0), qRgba(200, 100, 0, 255));
    EXPECT_EQ(qAlpha(mono.pixel(1, 0)), 77);
    EXPECT_EQ(qRed(mono.pixel(1, 0)), 0);
}

TEST(DrawingHelpersTest, StampAndColourSpace)
{
    const QImage base = testImage(40, 40);
    QImage stamp(10, 10, QImage::Format_ARGB32);
    stamp.fill(Qt::transparent);
    stamp.setPixelColor(9, 9, Qt::red); // bottom-right corner: scaled over the whole area
    // The 10 x 10 stamp is stretched over 40 x 40 pixels, so its pixel (9, 9) covers 36 to 39 in
    // both directions. The output keeps the base's pixels but has the stamp's size in points,
    // which makes its pixel ratio 4.
    const QImage out = helpers::stampImage(base, stamp);
    EXPECT_EQ(out.size(), QSize(40, 40));
    EXPECT_EQ(out.deviceIndependentSize(), QSizeF(10, 10)); // the stamp's point size
    EXPECT_EQ(out.pixelColor(39, 39), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(1, 1), QColor(10, 200, 30));

    // The grey image is never filled, so only the format of the result can be checked.
    const QImage rgb = helpers::imageWithColorColorSpace(QImage(3, 3, QImage::Format_Grayscale8));
    EXPECT_EQ(rgb.format(), QImage::Format_ARGB32);
}

TEST(DrawingHelpersTest, RoundCorners_ClipsCornersAndRefusesUnusableSizes)
{
    // RGB32 has no alpha channel, so transparent corners also show that the result is in a format
    // that has one.
    QImage photo(60, 40, QImage::Format_RGB32);
    photo.fill(QColor(50, 60, 70));
    const QImage round = helpers::roundCornersWithRadius(photo, 25);
    EXPECT_EQ(round.size(), QSize(60, 40));
    EXPECT_EQ(round.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(round.pixelColor(59, 39).alpha(), 0);
    EXPECT_EQ(round.pixelColor(30, 20), QColor(50, 60, 70));

    QImage hiDpi = photo;
    hiDpi.setDevicePixelRatio(2.0); // 30 x 20 points
    // size() counts pixels, so a 60 x 40 image at ratio 2 comes back with one pixel for each
    // point.
    EXPECT_EQ(helpers::roundCornersWithRadius(hiDpi, 5).size(), QSize(30, 20));

    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.setDevicePixelRatio(4.0); // 0.25 points: nothing to draw into
    const QImage same = helpers::roundCornersWithRadius(tiny, 3);
    // Equal cache keys mean that both images share the same data: the input is handed back as it
    // is, not redrawn.
    EXPECT_EQ(same.cacheKey(), tiny.cacheKey());
    EXPECT_TRUE(helpers::roundCornersWithRadius(QImage(), 3).isNull());
}

TEST(DrawingHelpersTest, RoundedThumbnail_FitsWithoutEnlargingAndRoundsInProportion)
{
    const auto encoded = [](const QSize &size, const char *format) {
        return qtsupport::encodedImage(size, QColor(200, 40, 40), format);
    };
    // An invalid size stands for an expected null image. The scale is the tighter of the two
    // directions and at most 1: 300 x 150 in 80 x 80 is scaled by 80 / 300 to 80 x 40, while 50 x
    // 50 stays as it is.
    const struct {
        const char *name;
        QByteArray data;
        QSize fit, size;
    } cases[] = {
        {"JPEG, square", encoded(QSize(300, 300), "JPEG"), QSize(80, 80), QSize(80, 80)},
        {"PNG, wide", encoded(QSize(300, 150), "PNG"), QSize(80, 80), QSize(80, 40)},
        {"JPEG, tall", encoded(QSize(150, 300), "JPEG"), QSize(80, 80), QSize(40, 80)},
        {"smaller than the fit", encoded(QSize(50, 50), "PNG"), QSize(80, 80), QSize(50, 50)},
        {"not an image", QByteArray("not an image"), QSize(80, 80), QSize()},
        {"empty fit", encoded(QSize(50, 50), "PNG"), QSize(0, 0), QSize()},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const QImage thumbnail = helpers::roundedThumbnailFromData(k.data, k.fit, 25);
        if (!k.size.isValid()) {
            EXPECT_TRUE(thumbnail.isNull());
            continue;
        }
        EXPECT_EQ(thumbnail.size(), k.size);
        EXPECT_EQ(thumbnail.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(thumbnail.devicePixelRatio(), 1.0);
        const QColor centre = thumbnail.pixelColor(k.size.width() / 2, k.size.height() / 2);
        // JPEG is lossy and scaling blends pixels, so the source colour (200, 40, 40) is only
        // checked within bounds.
        EXPECT_GT(centre.red(), 180);
        EXPECT_LT(centre.green(), 70);
        EXPECT_EQ(centre.alpha(), 255);
        EXPECT_EQ(thumbnail.pixelColor(0, 0).alpha(), 0) << "rounded corner";
    }
    // The radius shrinks with the image: 25 of 300 pixels is 5 of 60, so a pixel 3 pixels in from
    // the corner along the diagonal is inside (it would be outside at a radius of 25).
    const QImage small =
        helpers::roundedThumbnailFromData(encoded(QSize(300, 300), "PNG"), QSize(60, 60), 25);
    // With radius 5 the corner's circle is centred at (5, 5), and the middle of this pixel, (3.5,
    // 3.5), is 2.1 away, well inside. With radius 25 the centre is (25, 25) and the distance 30.4,
    // so the direct call below leaves the pixel transparent.
    EXPECT_EQ(small.pixelColor(3, 3).alpha(), 255);
    EXPECT_EQ(
        helpers::roundCornersWithRadius(QImage(60, 60, QImage::Format_RGB32), 25).pixelColor(3, 3).alpha(),
        0);
}

// The points of a path's elements, curves reduced to their end points.
QList<QPointF> corners(const QPainterPath &path)
{
    QList<QPointF> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::CurveToDataElement)
            continue;
        // QPainterPath stores a cubic curve as one CurveToElement with the first control point,
        // then two data elements with the second control point and the end point. The inner loop
        // runs to the last data element, which is the end point; the outer loop then skips those
        // data elements.
        if (e.type == QPainterPath::CurveToElement) {
            int j = i + 1;
            while (j + 1 < path.elementCount() &&
                   path.elementAt(j + 1).type == QPainterPath::CurveToDataElement)
                ++j;
            out.append(path.elementAt(j));
            continue;
        }
        if (!out.isEmpty() && out.last() == QPointF(e))
            continue; // a zero-length line adds no point
        out.append(e);
    }
    return out;
}

TEST(DrawingHelpersTest, RoundedRectPaths)
{
    const QRectF r(10, 20, 100, 50); // minX 10, minY 20, maxX 110, maxY 70
    // The outline starts in the middle of the minY edge, at x = (10 + 110) / 2 = 60, runs towards
    // minX first and comes back to its start.
    const helpers::BezierPath plain = helpers::bezierForRect(r, 8, false, false, false, false);
    EXPECT_EQ(corners(plain.path),
              (QList<QPointF>{{60, 20}, {10, 20}, {10, 70}, {110, 70}, {110, 20}, {60, 20}}));
    EXPECT_EQ(plain.lineCap, Qt::RoundCap);
    EXPECT_EQ(plain.lineJoin, Qt::RoundJoin);

    // The first flag belongs to the corner (10, 20). Rounding it by 8 replaces that point with the
    // two ends of the arc, (18, 20) and (10, 28).
    const helpers::BezierPath lt = helpers::bezierForRect(r, 8, true, false, false, false);
    EXPECT_EQ(corners(lt.path),
              (QList<QPointF>{{60, 20}, {18, 20}, {10, 28}, {10, 70}, {110, 70}, {110, 20}, {60, 20}}));
    const helpers::BezierPath all = helpers::bezierForRect(r, 8, true, true, true, true);
    EXPECT_EQ(corners(all.path), (QList<QPointF>{{60, 20},
                                                 {18, 20},
                                                 {10, 28},
                                                 {10, 62},
                                                 {18, 70},
                                                 {102, 70},
                                                 {110, 62},
                                                 {110, 28},
                                                 {102, 20},
                                                 {60, 20}}));
    // The arc's centre is (18, 28) with radius 8: (12, 22) is 8.5 away and so outside, (14, 24) is
    // 5.7 away and inside.
    EXPECT_TRUE(all.path.contains(QPointF(12, 22)) == false); // the cut-off corner
    EXPECT_TRUE(all.path.contains(QPointF(14, 24)));

    // Here corners are bits: 1 is (10, 20), 2 is (110, 20), 4 is (10, 70) and 8 is (110, 70). mask
    // adds up the corners to round, and start names the one to begin with. The walk goes 4, 8, 2,
    // 1, the opposite way to the overload with four flags. An open path stops after the fourth
    // corner; a closed one returns to the first point.
    struct Case {
        const char *what;
        int mask, start;
        bool closed;
        QList<QPointF> points;
    } cases[] = {
        {"open from 4, square", 0, 4, false, {{10, 70}, {110, 70}, {110, 20}, {10, 20}}},
        {"closed from 4, square", 0, 4, true, {{10, 70}, {110, 70}, {110, 20}, {10, 20}, {10, 70}}},
        {"open from 1, square", 0, 1, false, {{10, 20}, {10, 70}, {110, 70}, {110, 20}}},
        {"open from 2, round 2", 2, 2, false, {{110, 28}, {102, 20}, {10, 20}, {10, 70}, {110, 70}}},
        {"open from 8, round 8 and 1",
         9,
         8,
         false,
         {{102, 70}, {110, 62}, {110, 20}, {18, 20}, {10, 28}, {10, 70}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = helpers::bezierForRect(r, 8, c.mask, c.start, c.closed);
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(corners(path->path), c.points);
    }
    // start must be exactly one corner bit: 3 combines two and 16 is past the last, so both give
    // an empty optional.
    EXPECT_FALSE(helpers::bezierForRect(r, 8, 0, 3, true).has_value());
    EXPECT_FALSE(helpers::bezierForRect(r, 8, 0, 16, true).has_value());

    QPainterPath p;
    p.moveTo(0, 0);
    helpers::addToPath(p, r, 8, true, 5); // not a corner: nothing added
    EXPECT_EQ(p.elementCount(), 1);
}

TEST(DrawingHelpersTest, TrianglesAndDash)
{
    const double h = 10 * 0.8660254037844386;
    // The anchor is the left end of the horizontal side. The flag puts the tip at a larger y,
    // which is lower on the screen: 50 + 8.66 instead of 50 - 8.66.
    const auto up = helpers::bezierForEquilateralTriangleAnchorPoint(10, QPointF(5, 50), false);
    EXPECT_EQ(corners(up.path), (QList<QPointF>{{5, 50}, {15, 50}, {10, 50 - h}, {5, 50}}));
    const auto down = helpers::bezierForEquilateralTriangleAnchorPoint(10, QPointF(5, 50), true);
    EXPECT_EQ(corners(down.path), (QList<QPointF>{{5, 50}, {15, 50}, {10, 50 + h}, {5, 50}}));
    const auto centred = helpers::bezierForEquilateralTriangleCenterPoint(10, QPointF(100, 100), true);
    // The centre lies halfway up the height: the side starts 5 to the left and 4.33 above it, and
    // the tip ends 4.33 below.
    EXPECT_EQ(corners(centred.path).first(), QPointF(95, 100 - h / 2));
    EXPECT_EQ(
        corners(helpers::bezierForEquilateralTriangleCenterPoint(10, QPointF(100, 100), false).path).first(),
        QPointF(95, 100 - h / 2));

    helpers::BezierPath line = up;
    line.setDashSolid(6, 2);
    EXPECT_EQ(line.dash, (QList<qreal>{6, 2}));
    const QPen pen = line.pen(2, Qt::black);
    // QPen measures dashes in multiples of its width, so 6 and 2 become 3 and 1 for a pen of width
    // 2. Without the division a wider pen would stretch the pattern.
    EXPECT_EQ(pen.dashPattern(), (QList<qreal>{3, 1})); // in pen widths
    EXPECT_EQ(pen.dashOffset(), 0);
}

} // namespace
