/*
 * Reads and writes report layouts as JSON. fromJson checks the format tag, the version and the
 * length unit, then a Reader walks pages, bands and objects, scaling lengths into points and
 * turning names into enum values through case-insensitive tables. toJson goes the other way: it
 * always writes points and leaves out many fields that hold their default value. Any unknown name,
 * colour, paper or frame letter throws ReportError, which fromJson rewraps with the file name.
 * findObject and findBand search all pages and bands in order by case-insensitive name.
 */
#include "platform/report/layout.h"

#include "platform/report/logging.h"
#include "platform/report/reporterror.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPageSize>

namespace report {

namespace {

// One row of a name table that pairs a JSON spelling with an enum value stored as int, so a single
// lookup and nameOf pair can serve every enum.
struct Names
{
    const char *text;
    int value;
};

const Names kBandKinds[] = {
    {"reportTitle", int(BandKind::ReportTitle)},   {"pageHeader", int(BandKind::PageHeader)},
    {"columnHeader", int(BandKind::ColumnHeader)}, {"masterData", int(BandKind::MasterData)},
    {"detailData", int(BandKind::DetailData)},     {"groupHeader", int(BandKind::GroupHeader)},
    {"groupFooter", int(BandKind::GroupFooter)},   {"columnFooter", int(BandKind::ColumnFooter)},
    {"pageFooter", int(BandKind::PageFooter)},     {"reportSummary", int(BandKind::ReportSummary)},
};

const Names kObjectKinds[] = {
    {"memo", int(ObjectKind::Memo)},       {"line", int(ObjectKind::Line)},
    {"rect", int(ObjectKind::Rect)},       {"roundRect", int(ObjectKind::RoundRect)},
    {"picture", int(ObjectKind::Picture)}, {"barcode", int(ObjectKind::BarCode)},
};

const Names kHAligns[] = {
    {"left", int(HAlign::Left)}, {"center", int(HAlign::Center)}, {"right", int(HAlign::Right)}};
const Names kVAligns[] = {
    {"top", int(VAlign::Top)}, {"center", int(VAlign::Center)}, {"bottom", int(VAlign::Bottom)}};

// Maps a JSON name to its value, ignoring case. An empty text gives the fallback, and any other
// unmatched text throws, naming what was expected, e.g. "Unknown alignment \"middle\"".
template <size_t N>
int lookup(const Names (&names)[N], const QString &text, const QString &what, int fallback)
{
    if (text.isEmpty())
        return fallback;
    for (const Names &n : names)
        if (text.compare(QLatin1String(n.text), Qt::CaseInsensitive) == 0)
            return n.value;
    throw ReportError(QStringLiteral("Unknown %1 \"%2\"").arg(what, text));
}

// Reverse of lookup. It returns the table's own spelling, so a file written by toJson uses the
// canonical case. A value missing from the table gives an empty string.
template <size_t N> QString nameOf(const Names (&names)[N], int value)
{
    for (const Names &n : names)
        if (n.value == value)
            return QLatin1String(n.text);
    return {};
}

// A non-string value, including an absent key, keeps the fallback. "none" (any case) or "" give an
// invalid QColor, which means no colour at all. Anything else must parse or the load fails.
QColor readColor(const QJsonValue &v, const QColor &fallback)
{
    if (!v.isString())
        return fallback;
    const QString s = v.toString();
    if (s.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0 || s.isEmpty())
        return QColor();
    QColor c = QColor::fromString(s);
    if (!c.isValid())
        throw ReportError(QStringLiteral("Unknown colour \"%1\"").arg(s));
    return c;
}

// Writes an invalid colour as "none" so that readColor turns it back into an invalid colour on the
// next load.
QString colorName(const QColor &c)
{
    return c.isValid() ? c.name() : QStringLiteral("none");
}

// Turns the parsed JSON of one layout into pages, bands and objects. m_unit is the number of
// points per file unit, so every length read through length() ends up in points.
class Reader
{
public:
    explicit Reader(qreal unit) : m_unit(unit) {}

    // Only a JSON number is scaled. A missing key or a non-number, such as the string "10", yields
    // the fallback unchanged, because the fallbacks are already in points. Example with unit mm:
    // 10 × 72 / 25.4 ≈ 28.35 pt.
    qreal length(const QJsonObject &o, const char *key, qreal fallback) const
    {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isDouble() ? v.toDouble() * m_unit : fallback;
    }

    // family and size keep FontStyle's own defaults when absent. The three style flags become
    // false when absent, because toBool() has no other default here.
    FontStyle font(const QJsonObject &o) const
    {
        FontStyle f;
        f.family = o.value(QLatin1String("family")).toString(f.family);
        f.size = o.value(QLatin1String("size")).toDouble(f.size);
        f.bold = o.value(QLatin1String("bold")).toBool();
        f.italic = o.value(QLatin1String("italic")).toBool();
        f.underline = o.value(QLatin1String("underline")).toBool();
        return f;
    }

    // Each letter of lines turns on one edge: l, t, r, b in any case and any order. An empty
    // string turns on no edge, and any other character, as in "ltx", fails the load.
    FrameSpec frame(const QJsonObject &o) const
    {
        FrameSpec f;
        const QString lines = o.value(QLatin1String("lines")).toString();
        for (const QChar c : lines) {
            switch (c.toLower().unicode()) {
            case 'l':
                f.left = true;
                break;
            case 't':
                f.top = true;
                break;
            case 'r':
                f.right = true;
                break;
            case 'b':
                f.bottom = true;
                break;
            default:
                // The whole lines string goes into the message, not just the bad character.
                throw ReportError(QStringLiteral("Unknown frame lines \"%1\"").arg(lines));
            }
        }
        f.width = o.value(QLatin1String("width")).toDouble(1);
        f.color = readColor(o.value(QLatin1String("color")), Qt::black);
        return f;
    }

    // Only x, y, width, height and radius go through length(). padding, lineWidth, frame width and
    // font size are taken as plain numbers, without the unit factor.
    ReportObject object(const QJsonObject &o) const
    {
        ReportObject obj;
        // An absent or empty type makes the object a memo.
        obj.kind = ObjectKind(lookup(kObjectKinds, o.value(QLatin1String("type")).toString(),
                                     QStringLiteral("object type"), int(ObjectKind::Memo)));
        obj.name = o.value(QLatin1String("name")).toString();
        obj.rect = QRectF(length(o, "x", 0), length(o, "y", 0), length(o, "width", 0),
                          length(o, "height", 0));
        obj.text = o.value(QLatin1String("text")).toString();
        obj.expressions = o.value(QLatin1String("expressions")).toBool(true);
        // Without a font key the object keeps ReportObject's default font, not a default
        // FontStyle.
        if (o.contains(QLatin1String("font")))
            obj.font = font(o.value(QLatin1String("font")).toObject());
        obj.color = readColor(o.value(QLatin1String("color")), Qt::black);
        obj.hAlign = HAlign(lookup(kHAligns, o.value(QLatin1String("align")).toString(),
                                   QStringLiteral("alignment"), int(HAlign::Left)));
        obj.vAlign = VAlign(lookup(kVAligns, o.value(QLatin1String("valign")).toString(),
                                   QStringLiteral("alignment"), int(VAlign::Top)));
        obj.wordWrap = o.value(QLatin1String("wordWrap")).toBool(true);
        obj.stretch = o.value(QLatin1String("stretch")).toBool(false);
        obj.padding = o.value(QLatin1String("padding")).toDouble(2);
        // An empty or "text" type leaves format.kind as it was, yet the pattern is still stored.
        if (o.contains(QLatin1String("format"))) {
            const QJsonObject f = o.value(QLatin1String("format")).toObject();
            const QString type = f.value(QLatin1String("type")).toString();
            if (type == u"number")
                obj.format.kind = DisplayFormat::Kind::Number;
            else if (type == u"date")
                obj.format.kind = DisplayFormat::Kind::DateTime;
            else if (!type.isEmpty() && type != u"text")
                throw ReportError(QStringLiteral("Unknown format type \"%1\"").arg(type));
            obj.format.pattern = f.value(QLatin1String("pattern")).toString();
        }
        if (o.contains(QLatin1String("frame")))
            obj.frame = frame(o.value(QLatin1String("frame")).toObject());
        obj.fill = readColor(o.value(QLatin1String("fill")), QColor());
        obj.lineWidth = o.value(QLatin1String("lineWidth")).toDouble(1);
        obj.radius = length(o, "radius", 5);
        obj.file = o.value(QLatin1String("file")).toString();
        obj.keepAspect = o.value(QLatin1String("keepAspect")).toBool(true);
        obj.barcodeType = o.value(QLatin1String("barcode")).toString(obj.barcodeType);
        obj.showText = o.value(QLatin1String("showText")).toBool(false);
        return obj;
    }

    // The fallback -1 marks an absent or empty kind. It matches no table entry, so the check below
    // catches it and reports a band without a kind instead of an unknown name.
    Band band(const QJsonObject &o) const
    {
        Band b;
        b.kind = BandKind(lookup(kBandKinds, o.value(QLatin1String("kind")).toString(),
                                 QStringLiteral("band kind"), -1));
        if (int(b.kind) < 0)
            throw ReportError(QStringLiteral("A band without a kind"));
        b.name = o.value(QLatin1String("name")).toString();
        b.height = length(o, "height", 0);
        b.stretch = o.value(QLatin1String("stretch")).toBool(false);
        b.pageBreakAfter = o.value(QLatin1String("pageBreakAfter")).toBool(false);
        b.dataSource = o.value(QLatin1String("dataSource")).toString();
        b.master = o.value(QLatin1String("master")).toString();
        // Each key/value pair becomes one MasterLink, in QJsonObject's key order, which is sorted.
        // Non-string values give empty strings.
        const QJsonObject links = o.value(QLatin1String("masterFields")).toObject();
        for (auto it = links.begin(); it != links.end(); ++it)
            b.masterFields.push_back({it.key(), it.value().toString()});
        b.condition = o.value(QLatin1String("condition")).toString();
        b.group = o.value(QLatin1String("group")).toString();
        b.reprintOnNewPage = o.value(QLatin1String("reprintOnNewPage")).toBool(false);
        // These two default to true, which is why bandJson writes them only when false.
        b.printOnFirstPage = o.value(QLatin1String("printOnFirstPage")).toBool(true);
        b.printOnLastPage = o.value(QLatin1String("printOnLastPage")).toBool(true);
        const QJsonArray objects = o.value(QLatin1String("objects")).toArray();
        for (const QJsonValue &v : objects)
            b.objects.push_back(object(v.toObject()));
        return b;
    }

    // paper sets the size from Qt's table in points. Explicit width or height keys then override
    // it, one side at a time. Without either, PageLayout's default size stays.
    PageLayout page(const QJsonObject &o) const
    {
        PageLayout p;
        const QString paper = o.value(QLatin1String("paper")).toString();
        if (!paper.isEmpty()) {
            static const struct
            {
                const char *name;
                QPageSize::PageSizeId id;
            } papers[] = {{"A4", QPageSize::A4},
                          {"A5", QPageSize::A5},
                          {"A3", QPageSize::A3},
                          {"Letter", QPageSize::Letter},
                          {"Legal", QPageSize::Legal}};
            // The names differ even ignoring case, so at most one entry matches and the loop needs
            // no break.
            bool found = false;
            for (const auto &entry : papers) {
                if (paper.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) {
                    p.size = QPageSize(entry.id).size(QPageSize::Point);
                    found = true;
                }
            }
            if (!found)
                throw ReportError(QStringLiteral("Unknown paper \"%1\"").arg(paper));
        }
        p.size = QSizeF(length(o, "width", p.size.width()), length(o, "height", p.size.height()));
        const QString orientation = o.value(QLatin1String("orientation")).toString();
        // Any orientation other than "landscape", including an absent one, means portrait.
        p.landscape = orientation.compare(QLatin1String("landscape"), Qt::CaseInsensitive) == 0;
        const QJsonObject m = o.value(QLatin1String("margins")).toObject();
        p.margins = QMarginsF(
            length(m, "left", p.margins.left()), length(m, "top", p.margins.top()),
            length(m, "right", p.margins.right()), length(m, "bottom", p.margins.bottom()));
        const QJsonArray bands = o.value(QLatin1String("bands")).toArray();
        for (const QJsonValue &v : bands)
            p.bands.push_back(band(v.toObject()));
        return p;
    }

private:
    // Points per file unit, fixed by fromJson from the root's unit name.
    qreal m_unit;
};

// size and family are always written. The style flags are written only when set, matching the
// false default that Reader::font gives when they are absent.
QJsonObject fontJson(const FontStyle &f)
{
    QJsonObject o;
    o.insert(QLatin1String("family"), f.family);
    o.insert(QLatin1String("size"), f.size);
    if (f.bold)
        o.insert(QLatin1String("bold"), true);
    if (f.italic)
        o.insert(QLatin1String("italic"), true);
    if (f.underline)
        o.insert(QLatin1String("underline"), true);
    return o;
}

// d is a default-constructed object. Colour and padding are written only when they differ from it,
// so a reload gives back the same values through ReportObject's defaults.
QJsonObject objectJson(const ReportObject &obj)
{
    const ReportObject d;
    QJsonObject o;
    // An object kind missing from kObjectKinds is written with an empty type, which reads back as
    // a memo.
    o.insert(QLatin1String("type"), nameOf(kObjectKinds, int(obj.kind)));
    if (!obj.name.isEmpty())
        o.insert(QLatin1String("name"), obj.name);
    o.insert(QLatin1String("x"), obj.rect.x());
    o.insert(QLatin1String("y"), obj.rect.y());
    o.insert(QLatin1String("width"), obj.rect.width());
    o.insert(QLatin1String("height"), obj.rect.height());
    if (!obj.text.isEmpty())
        o.insert(QLatin1String("text"), obj.text);
    if (!obj.expressions)
        o.insert(QLatin1String("expressions"), false);
    // Font and text colour are written only for the kinds that draw text. A picture's colour is
    // not saved at all.
    if (obj.kind == ObjectKind::Memo || obj.kind == ObjectKind::BarCode) {
        o.insert(QLatin1String("font"), fontJson(obj.font));
        if (obj.color != d.color)
            o.insert(QLatin1String("color"), colorName(obj.color));
    }
    if (obj.kind == ObjectKind::Memo) {
        o.insert(QLatin1String("align"), nameOf(kHAligns, int(obj.hAlign)));
        o.insert(QLatin1String("valign"), nameOf(kVAligns, int(obj.vAlign)));
        o.insert(QLatin1String("wordWrap"), obj.wordWrap);
        o.insert(QLatin1String("stretch"), obj.stretch);
        if (obj.padding != d.padding)
            o.insert(QLatin1String("padding"), obj.padding);
        if (obj.format.kind != DisplayFormat::Kind::None) {
            QJsonObject f;
            // Every non-None kind other than Number is written as "date".
            f.insert(QLatin1String("type"), obj.format.kind == DisplayFormat::Kind::Number
                                                ? QStringLiteral("number")
                                                : QStringLiteral("date"));
            f.insert(QLatin1String("pattern"), obj.format.pattern);
            o.insert(QLatin1String("format"), f);
        }
    }
    // Letters are always written in l, t, r, b order, whatever order the file used when it was
    // read. Width and colour are saved only when at least one edge is on.
    if (obj.frame.any()) {
        QJsonObject f;
        QString lines;
        if (obj.frame.left)
            lines += u'l';
        if (obj.frame.top)
            lines += u't';
        if (obj.frame.right)
            lines += u'r';
        if (obj.frame.bottom)
            lines += u'b';
        f.insert(QLatin1String("lines"), lines);
        f.insert(QLatin1String("width"), obj.frame.width);
        f.insert(QLatin1String("color"), colorName(obj.frame.color));
        o.insert(QLatin1String("frame"), f);
    }
    if (obj.fill.isValid())
        o.insert(QLatin1String("fill"), colorName(obj.fill));
    // Line, Rect and RoundRect store their stroke colour in the same color field as text, so it is
    // compared with the default in the same way.
    if (obj.kind == ObjectKind::Line || obj.kind == ObjectKind::Rect ||
        obj.kind == ObjectKind::RoundRect) {
        o.insert(QLatin1String("lineWidth"), obj.lineWidth);
        if (obj.color != d.color)
            o.insert(QLatin1String("color"), colorName(obj.color));
    }
    if (obj.kind == ObjectKind::RoundRect)
        o.insert(QLatin1String("radius"), obj.radius);
    if (obj.kind == ObjectKind::Picture) {
        if (!obj.file.isEmpty())
            o.insert(QLatin1String("file"), obj.file);
        o.insert(QLatin1String("keepAspect"), obj.keepAspect);
    }
    if (obj.kind == ObjectKind::BarCode) {
        o.insert(QLatin1String("barcode"), obj.barcodeType);
        o.insert(QLatin1String("showText"), obj.showText);
    }
    return o;
}

// height and the objects array are always written, even when the array is empty. Flags whose
// default is false are written only when true, and the reverse for the two print flags.
QJsonObject bandJson(const Band &b)
{
    QJsonObject o;
    o.insert(QLatin1String("kind"), nameOf(kBandKinds, int(b.kind)));
    if (!b.name.isEmpty())
        o.insert(QLatin1String("name"), b.name);
    o.insert(QLatin1String("height"), b.height);
    if (b.stretch)
        o.insert(QLatin1String("stretch"), true);
    if (b.pageBreakAfter)
        o.insert(QLatin1String("pageBreakAfter"), true);
    if (!b.dataSource.isEmpty())
        o.insert(QLatin1String("dataSource"), b.dataSource);
    if (!b.master.isEmpty())
        o.insert(QLatin1String("master"), b.master);
    if (!b.masterFields.empty()) {
        QJsonObject links;
        // The detail field is the JSON key, so two links with the same detail field collapse into
        // one entry.
        for (const MasterLink &l : b.masterFields)
            links.insert(l.detailField, l.masterField);
        o.insert(QLatin1String("masterFields"), links);
    }
    if (!b.condition.isEmpty())
        o.insert(QLatin1String("condition"), b.condition);
    if (!b.group.isEmpty())
        o.insert(QLatin1String("group"), b.group);
    if (b.reprintOnNewPage)
        o.insert(QLatin1String("reprintOnNewPage"), true);
    if (!b.printOnFirstPage)
        o.insert(QLatin1String("printOnFirstPage"), false);
    if (!b.printOnLastPage)
        o.insert(QLatin1String("printOnLastPage"), false);
    QJsonArray objects;
    for (const ReportObject &obj : b.objects)
        objects.append(objectJson(obj));
    o.insert(QLatin1String("objects"), objects);
    return o;
}

} // namespace

// Width and height swap for landscape, e.g. A4 at 595×842 pt becomes 842×595. The stored size
// stays portrait.
QSizeF PageLayout::paperSize() const
{
    return landscape ? size.transposed() : size;
}

// Read failures are reported with the file name and the device's error text. Parsing errors come
// from fromJson.
Layout Layout::loadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReportError(
            QStringLiteral("Cannot read the report file \"%1\": %2").arg(path, file.errorString()));
    return fromJson(file.readAll(), path);
}

// fileName is used only in messages and stored in the layout. When it is empty, messages show
// "(layout)" instead.
Layout Layout::fromJson(const QByteArray &json, const QString &fileName)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    const QString shown = fileName.isEmpty() ? QStringLiteral("(layout)") : fileName;
    // A valid JSON array is also rejected, since a layout must be an object.
    if (doc.isNull() || !doc.isObject())
        throw ReportError(QStringLiteral("The report file \"%1\" is not a report layout: %2")
                              .arg(shown, error.errorString()));
    const QJsonObject root = doc.object();
    if (root.value(QLatin1String("format")).toString() != u"fendrake-report")
        throw ReportError(
            QStringLiteral("The report file \"%1\" is not a report layout").arg(shown));
    // An absent version counts as 1, and any other number stops the load before anything is read.
    const int version = root.value(QLatin1String("version")).toInt(1);
    if (version != 1)
        throw ReportError(QStringLiteral("The report file \"%1\" has the unknown version %2")
                              .arg(shown)
                              .arg(version));
    // unit converts file lengths to points: mm gives 72 / 25.4 ≈ 2.835, in gives 72, du uses
    // kDesignUnit, and pt or an absent unit gives 1.
    qreal unit = 1;
    const QString unitName = root.value(QLatin1String("unit")).toString(QStringLiteral("pt"));
    if (unitName == u"mm")
        unit = 72.0 / 25.4;
    else if (unitName == u"in")
        unit = 72.0;
    else if (unitName == u"du")
        unit = kDesignUnit;
    else if (unitName != u"pt")
        throw ReportError(QStringLiteral("The report file \"%1\" has the unknown unit \"%2\"")
                              .arg(shown, unitName));

    Layout layout;
    layout.fileName = fileName;
    // Errors thrown while reading pages do not name the file, so they are caught here and rethrown
    // with it. The checks above the try already include it.
    try {
        Reader reader(unit);
        layout.title = root.value(QLatin1String("title")).toString();
        layout.doublePass = root.value(QLatin1String("doublePass")).toBool(false);
        layout.printIfEmpty = root.value(QLatin1String("printIfEmpty")).toBool(true);
        const QJsonArray variables = root.value(QLatin1String("variables")).toArray();
        for (const QJsonValue &v : variables) {
            const QJsonObject o = v.toObject();
            // A variable with a missing name or expression gets an empty string. The expression is
            // kept as raw text here and not parsed.
            layout.variables.push_back({o.value(QLatin1String("name")).toString(),
                                        o.value(QLatin1String("expression")).toString()});
        }
        const QJsonArray pages = root.value(QLatin1String("pages")).toArray();
        for (const QJsonValue &v : pages)
            layout.pages.push_back(reader.page(v.toObject()));
    } catch (const ReportError &e) {
        throw ReportError(QStringLiteral("The report file \"%1\": %2").arg(shown, e.message()));
    }
    // A file without pages, or whose pages key is not an array, fails only after everything else
    // has been read.
    if (layout.pages.empty())
        throw ReportError(QStringLiteral("The report file \"%1\" has no page").arg(shown));
    qCDebug(lcLayout) << "loaded" << shown << layout.pages.size() << "pages";
    return layout;
}

// Always writes version 1 and unit pt, so the stored lengths, already in points, reload unchanged.
// Paper names are not kept: each page is written as its width and height.
QByteArray Layout::toJson() const
{
    QJsonObject root;
    root.insert(QLatin1String("format"), QStringLiteral("fendrake-report"));
    root.insert(QLatin1String("version"), 1);
    root.insert(QLatin1String("unit"), QStringLiteral("pt"));
    if (!title.isEmpty())
        root.insert(QLatin1String("title"), title);
    if (doublePass)
        root.insert(QLatin1String("doublePass"), true);
    if (!printIfEmpty)
        root.insert(QLatin1String("printIfEmpty"), false);
    QJsonArray vars;
    for (const Variable &v : variables) {
        QJsonObject o;
        o.insert(QLatin1String("name"), v.name);
        o.insert(QLatin1String("expression"), v.expression);
        vars.append(o);
    }
    // The variables key is left out when the list is empty. pages is always written, even when
    // empty, although fromJson refuses a layout without pages.
    if (!vars.isEmpty())
        root.insert(QLatin1String("variables"), vars);
    QJsonArray pageArray;
    for (const PageLayout &p : pages) {
        QJsonObject o;
        o.insert(QLatin1String("width"), p.size.width());
        o.insert(QLatin1String("height"), p.size.height());
        if (p.landscape)
            o.insert(QLatin1String("orientation"), QStringLiteral("landscape"));
        QJsonObject m;
        m.insert(QLatin1String("left"), p.margins.left());
        m.insert(QLatin1String("top"), p.margins.top());
        m.insert(QLatin1String("right"), p.margins.right());
        m.insert(QLatin1String("bottom"), p.margins.bottom());
        o.insert(QLatin1String("margins"), m);
        QJsonArray bands;
        for (const Band &b : p.bands)
            bands.append(bandJson(b));
        o.insert(QLatin1String("bands"), bands);
        pageArray.append(o);
    }
    root.insert(QLatin1String("pages"), pageArray);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Returns the first object whose name matches ignoring case, searching pages, then bands, then
// objects in order. An empty name matches the first unnamed object. Returns nullptr when nothing
// matches.
ReportObject *Layout::findObject(const QString &name)
{
    for (PageLayout &p : pages)
        for (Band &b : p.bands)
            for (ReportObject &o : b.objects)
                if (o.name.compare(name, Qt::CaseInsensitive) == 0)
                    return &o;
    return nullptr;
}

// Same search as findObject, but for bands. Duplicate names resolve to the first band in page
// order.
const Band *Layout::findBand(const QString &name) const
{
    for (const PageLayout &p : pages)
        for (const Band &b : p.bands)
            if (b.name.compare(name, Qt::CaseInsensitive) == 0)
                return &b;
    return nullptr;
}

} // namespace report
