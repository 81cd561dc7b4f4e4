// PSTFile+Categories.cpp: the file's Outlook category list and the colours and texts made from
// it. The list is the XML held in binary property 0x7C08 of each "IPM.Configuration.CategoryList"
// message of the Calendar folder's associated contents:
//
//   <categories ...><category name="Work" color="7" guid="{...}" .../>...</categories>
//
// See PSTFile.h.
#include "PSTFile.h"

#include "AttributedString.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "PSTClass.h"
#include "PSTReadWatch.h"

#include <QFont>
#include <QXmlStreamReader>

#include <cstring>
#include <mutex>

namespace
{

// The "category" elements below the root element of `xml`, in document order; none when the
// document does not parse.
QList<PSTCategory> parseCategories(const QByteArray &xml)
{
    QList<PSTCategory> out;
    QXmlStreamReader reader(xml);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth > 1 && reader.name() == QLatin1String("category")) {
                const QXmlStreamAttributes attributes = reader.attributes();
                if (!attributes.hasAttribute(QLatin1String("name")))
                    continue; // a category without a name cannot be looked up
                PSTCategory category;
                category.name = attributes.value(QLatin1String("name")).toString();
                category.color = attributes.value(QLatin1String("color")).toLongLong();
                category.guid = attributes.value(QLatin1String("guid")).toString();
                out.append(category);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    if (reader.hasError())
        return {};
    return out;
}

TextStyle styleOf(const QFont *font)
{
    TextStyle style;
    if (font) {
        style.fontFamily = font->family();
        style.pointSize = font->pointSizeF() > 0 ? font->pointSizeF() : 12;
        style.bold = font->bold();
        style.italic = font->italic();
    } else {
        style.pointSize = 12; // the system font, as the view shows text
    }
    return style;
}

} // namespace

QList<PSTCategory> PSTFile::categoryList()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_categories)
            return *m_categories;
    }
    // The list is read once: first uses from other threads wait for it. (Loads of all files take
    // turns; each happens once per file.)
    static std::mutex loading;
    std::lock_guard<std::mutex> once(loading);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_categories)
            return *m_categories;
    }
    return loadCategoryList();
}

QList<PSTCategory> PSTFile::loadCategoryList()
{
    const PSTReadWatch watch;
    QList<PSTCategory> list;
    if (const PSTFileHandle::Ptr handle = _file()) {
        pst_handler *pst = handle->pst();
        QList<uint32_t> nids;
        if (PstFolderPtr calendar =
                PSTClass::openFolderFromPst(pst, pst->calendar_nid, true, false, PST_TABLE_ASSOC_CONTENTS)) {
            if (calendar->message_nids)
                nids =
                    QList<uint32_t>(calendar->message_nids, calendar->message_nids + calendar->message_count);
        }
        for (uint32_t nid : nids) {
            PstMsgPtr msg = PSTClass::openMessageFromPst(pst, nid, 0, PST_LOAD_ENVELOPE);
            if (!msg || !msg->message_class ||
                std::strcmp(msg->message_class, "IPM.Configuration.CategoryList") != 0)
                continue;
            const PstData xml = PSTClass::findBinaryProperty(msg.get(), 0x7C08);
            list += parseCategories(xml.toByteArray());
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // A list read part way (the request cancelled, a read failed) is not kept: the next use reads
    // the file again, and the colours come back.
    return watch.keep(m_categories, list);
}

QColor PSTFile::colorForCategory(const QString &name)
{
    for (const PSTCategory &category : categoryList()) {
        if (category.name == name)
            return HelperClass::colorForCategoryColorNumber(category.color);
    }
    return QColor();
}

QColor PSTFile::colorForFirstColoredCategoryFromArray(const QStringList &names)
{
    if (names.isEmpty())
        return QColor(); // the list is not read for nothing
    const QList<PSTCategory> list = categoryList();
    for (const QString &name : names) {
        for (const PSTCategory &category : list) {
            if (category.name == name && category.color >= 0 && category.color <= 24)
                return HelperClass::colorForCategoryColorNumber(category.color);
        }
    }
    return QColor();
}

AttributedString PSTFile::attributedStringWithLabelColor(const QString &text, const QFont *font)
{
    if (text.isEmpty())
        return AttributedString();
    return AttributedString(text, styleOf(font)); // no colour of its own: the view's label colour
}

AttributedString PSTFile::attributedStringFromString(const QString &name, const QFont *font)
{
    if (name.isEmpty())
        return AttributedString();
    AttributedString out;
    const QColor color = colorForCategory(name);
    if (color.isValid()) {
        TextStyle dot = styleOf(font);
        dot.foreground = color;
        out.append(platform::localizedString(QStringLiteral("⬤ ")), dot);
    }
    out.append(attributedStringWithLabelColor(name, font));
    return out;
}

AttributedString PSTFile::colorizedCategories(const QStringList &names, const QFont *font, int withOperator)
{
    AttributedString out;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0) {
            QString separator = QStringLiteral(", ");
            if (i == names.size() - 1 && withOperator != 0) {
                const QString word = platform::localizedString(withOperator == 1 ? QStringLiteral("or")
                                                                                 : QStringLiteral("and"));
                separator = QLatin1Char(' ') + word + QLatin1Char(' ');
            }
            out.append(attributedStringWithLabelColor(separator, font));
        }
        out.append(attributedStringFromString(names[i], font));
    }
    return out;
}
