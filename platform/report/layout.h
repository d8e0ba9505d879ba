#pragma once

// A report layout: pages of bands holding objects, read from and written to our JSON format.

#include "platform/report/displayformat.h"

#include <QColor>
#include <QJsonObject>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

namespace report {

// The design unit of older layouts (5/18 mm, 3.6 units to the millimetre) in points; layouts
// built in code from such positions multiply by it.
constexpr qreal kDesignUnit = 72.0 * 5.0 / 18.0 / 25.4;

struct FontStyle
{
    QString family = QStringLiteral("Arial");
    qreal size = 10; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

struct FrameSpec
{
    bool left = false;
    bool top = false;
    bool right = false;
    bool bottom = false;
    qreal width = 1;
    QColor color = Qt::black;
    bool any() const { return left || top || right || bottom; }
    bool all() const { return left && top && right && bottom; }
};

enum class ObjectKind
{
    Memo,
    Line,
    Rect,
    RoundRect,
    Picture,
    BarCode
};
enum class HAlign
{
    Left,
    Center,
    Right
};
enum class VAlign
{
    Top,
    Center,
    Bottom
};

// One object of a band. Positions are points relative to the band's top-left corner.
struct ReportObject
{
    ObjectKind kind = ObjectKind::Memo;
    QString name;
    QRectF rect;
    // Memo: text with [expressions]; bar code: the expression of its data; picture: the
    // expression of a field of bytes (when no file is given).
    QString text;
    bool expressions = true; // false: a memo's text prints as it is, brackets and all
    FontStyle font;
    QColor color = Qt::black;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    // A word wider than the memo's line is cut with an ellipsis instead of being broken
    // between its characters onto the next lines (not kept in layout files).
    bool elideLongWords = false;
    bool stretch = false;
    qreal padding = 2;
    DisplayFormat format;
    FrameSpec frame;
    QColor fill; // invalid: transparent
    // Line, rectangle and rounded rectangle.
    qreal lineWidth = 1;
    qreal radius = 5;
    // Picture.
    QString file;
    bool keepAspect = true;
    // Bar code.
    QString barcodeType = QStringLiteral("code128");
    bool showText = false;
};

enum class BandKind
{
    ReportTitle,
    PageHeader,
    ColumnHeader,
    MasterData,
    DetailData,
    GroupHeader,
    GroupFooter,
    ColumnFooter,
    PageFooter,
    ReportSummary
};

struct MasterLink
{
    QString detailField;
    QString masterField;
};

struct Band
{
    BandKind kind = BandKind::MasterData;
    QString name;
    qreal height = 0;
    bool stretch = false;
    bool pageBreakAfter = false;
    // Data bands: the data source; detail bands also name their master band and the fields
    // that link a detail row to the current master row.
    QString dataSource;
    QString master;
    std::vector<MasterLink> masterFields;
    // Group header: the expression whose change starts a new group, the data band it groups
    // and whether it is printed again on each new page. Group footer: its group header.
    QString condition;
    QString group;
    bool reprintOnNewPage = false;
    // Page header and footer.
    bool printOnFirstPage = true;
    bool printOnLastPage = true;
    std::vector<ReportObject> objects;
};

struct PageLayout
{
    QSizeF size{612, 792}; // points, portrait Letter
    QMarginsF margins{36, 36, 36, 36};
    bool landscape = false;
    std::vector<Band> bands;
    // The paper as printed: size with width and height swapped for landscape.
    QSizeF paperSize() const;
};

struct Variable
{
    QString name;
    QString expression;
};

// A whole layout file.
struct Layout
{
    QString title;
    bool doublePass = false;
    bool printIfEmpty = true;
    std::vector<Variable> variables;
    std::vector<PageLayout> pages;
    QString fileName; // where it was read from, for messages and relative picture files

    // Throws ReportError naming the file when it cannot be read or is not a layout.
    static Layout loadFile(const QString &path);
    static Layout fromJson(const QByteArray &json, const QString &fileName = {});
    QByteArray toJson() const;

    ReportObject *findObject(const QString &name);
    const Band *findBand(const QString &name) const;
};

} // namespace report
