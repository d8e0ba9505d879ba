/*
 * Turns a data grid's chosen or visible columns into a banded report layout, prepares it and shows
 * or prints it, and writes the same rows as CSV text or a small BIFF worksheet. Every entry point
 * first runs BuildReport, which calls the descendant's GetColumns to fill m_columns and m_dataset;
 * without a dataset nothing further happens. Printing and export both take cell text from
 * CellText, so OnGetCellData sees the same rows either way. Printing reaches CellText through
 * CellBeforePrint, which swaps each data memo's "[Cell]" placeholder. DatasetRun wraps every walk
 * of the dataset so its position and controls come back afterwards, and a row-writer template lets
 * CSV and XLS share one loop.
 */
#include "output/gridprinter.h"

#include "frame/appuser.h"
#include "output/datasetcursor.h"
#include "output/frfbaseprinter.h"
#include "platform/data/dbgrid.h"
#include "platform/data/gridmodel.h"
#include "platform/files/wholefile.h"
#include "platform/net/dataset.h"
#include "platform/report/previewwidget.h"
#include "platform/report/reporterror.h"
#include "platform/report/textmeasure.h"

#include <QHeaderView>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QtEndian>

#include <cmath>
#include <cstring>

// Only warnings and above are logged by default, so the informational message about unknown print
// columns stays hidden unless the category is enabled.
Q_LOGGING_CATEGORY(lcGridPrint, "fendrake.output.gridprint", QtWarningMsg)

namespace {

// The data band binds to this name and RunReport registers the dataset cursor under it, so the two
// must match.
const QString kDataSetName = QStringLiteral("frGridDBDataSet1");
// The placeholder each data memo carries; CellBeforePrint replaces it only while the text is still
// exactly this.
const QString kCellText = QStringLiteral("[Cell]");
// Data memos are named with this prefix plus the 0-based column index, and CellBeforePrint parses
// the index back out of the name.
const QString kCellPrefix = QStringLiteral("Cell");
const QString kHeaderPrefix = QStringLiteral("Header");
// Our documents are laid out on the whole sheet; this border stands in for the part of the
// paper a printer cannot reach (added to every margin, in design units: 5 mm).
constexpr int kPrinterOffset = 18;
// Fill of every even-numbered row when AlternateShading is on.
const QColor kShade(240, 240, 240);
// A ticked check-box cell of the grid, printed.
const QString kCheckMark = QStringLiteral("\u2713");

QString invalidNumbering()
{
    return QStringLiteral("Invalid column numbering");
}

// Converts a length in design units to the engine's units through report::kDesignUnit; every band
// height, margin and width in the layout goes through it.
qreal du(qreal designUnits)
{
    return designUnits * report::kDesignUnit;
}

// Returns the paper size in points (72 per inch). Codes 1 and 5 are given directly in points; the
// others are millimetres times 72/25.4, so A4 is about 595 by 842. Any other code uses the custom
// millimetre size when both sides are positive, else falls back to A4.
QSizeF paperSize(int code, int widthMm, int heightMm)
{
    constexpr qreal mm = 72.0 / 25.4;
    switch (code) {
    case 1:
        return {612, 792};
    case 5:
        return {612, 1008};
    case 8:
        return {297 * mm, 420 * mm};
    case 11:
        return {148 * mm, 210 * mm};
    case 9:
        return {210 * mm, 297 * mm};
    default:
        if (widthMm > 0 && heightMm > 0)
            return {widthMm * mm, heightMm * mm};
        return {210 * mm, 297 * mm};
    }
}

// Any alignment other than left or right justify, taCenter included, maps to centred text.
report::HAlign engineAlign(TfrAlignment align)
{
    switch (align) {
    case TfrAlignment::taLeftJustify:
        return report::HAlign::Left;
    case TfrAlignment::taRightJustify:
        return report::HAlign::Right;
    case TfrAlignment::taCenter:
        break;
    }
    return report::HAlign::Center;
}

// Decides both the right alignment of a printed cell and whether the XLS export writes a number
// instead of a label.
bool isNumeric(const net::Field &field)
{
    switch (field.type()) {
    case net::FieldType::Integer:
    case net::FieldType::Float:
    case net::FieldType::Decimal:
        return true;
    default:
        return false;
    }
}

// A section text as a memo text: the system variables stay expressions, every other bracket
// prints as it is, so a title typed by the user never runs as an expression.
QString sectionTemplate(const QString &text)
{
    // A bracket starts a variable only when one of the four names follows it directly, in any
    // case; the match is anchored at the bracket's position.
    static const QRegularExpression variable(QStringLiteral("^\\[(DATE|TIME|PAGE#|TOTALPAGES)\\]"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'[') {
            const auto match = variable.match(QStringView(text).mid(i));
            if (match.hasMatch()) {
                out += match.captured(0);
                // Skips the rest of the variable, and the loop's own increment moves past its last
                // character. Example: "Sales [q1] on [date]" becomes "Sales ['[']q1[']'] on
                // [date]".
                i += match.capturedLength(0) - 1;
                continue;
            }
            out += QStringLiteral("['[']");
        } else if (c == u']') {
            out += QStringLiteral("[']']");
        } else {
            out += c;
        }
    }
    return out;
}

report::FontStyle scaledFont(const TfrSectionParams &section, double magnification)
{
    report::FontStyle font = section.Font;
    // Rounds the magnified point size and keeps it at least 1: size 10 at magnification 1.25 gives
    // 12.5, rounded to 13; at 0.04 it gives 0, which is raised to 1.
    font.size = std::max<qreal>(1, std::round(font.size * magnification));
    return font;
}

// Builds a wrapping memo in a section's font, colours and fill. The frame lines and width are
// copied from the section only when frame is true; otherwise they stay as a new ReportObject has
// them.
report::ReportObject sectionMemo(const TfrSectionParams &section, double magnification,
                                 const QString &name, const QRectF &rect, bool frame)
{
    report::ReportObject memo;
    memo.kind = report::ObjectKind::Memo;
    memo.name = name;
    memo.rect = rect;
    memo.font = scaledFont(section, magnification);
    memo.color = section.FontColor;
    memo.fill = section.Color;
    memo.wordWrap = true;
    // A cell's word wider than its column ends in an ellipsis, never broken inside.
    memo.elideLongWords = true;
    memo.stretch = true;
    if (frame) {
        memo.frame.left = section.Frame & frLeft;
        memo.frame.top = section.Frame & frTop;
        memo.frame.right = section.Frame & frRight;
        memo.frame.bottom = section.Frame & frBottom;
        memo.frame.width = section.FrameWidth;
    }
    return memo;
}

// Keeps the dataset's position and its controls quiet while the rows are walked.
class DatasetRun
{
public:
    // Controls are disabled before anything moves the cursor. The bookmark is taken only from an
    // open dataset, so an inactive one is never repositioned.
    explicit DatasetRun(net::Dataset *dataset) : m_dataset(dataset)
    {
        m_dataset->disableControls();
        if (m_dataset->isActive())
            m_bookmark = m_dataset->bookmark();
    }
    ~DatasetRun()
    {
        // A destructor must not throw, so a failed return to the bookmark is only logged, and the
        // controls are still re-enabled.
        try {
            if (m_dataset->isActive() && m_bookmark.isValid())
                m_dataset->gotoBookmark(m_bookmark);
        } catch (const std::exception &e) {
            qCWarning(lcGridPrint) << "cannot return to the row before the print:" << e.what();
        }
        m_dataset->enableControls();
    }
    // A copy would restore the position and re-enable the controls a second time.
    DatasetRun(const DatasetRun &) = delete;
    DatasetRun &operator=(const DatasetRun &) = delete;

private:
    net::Dataset *m_dataset;
    net::Bookmark m_bookmark;
};

// Collects the whole CSV text in memory and converts it to Windows-1252 bytes only in Finish.
// Every field, the last of a row too, is followed by the delimiter. NewRow is called before each
// data row, so the line break comes before the row it starts.
class CsvRowWriter
{
public:
    explicit CsvRowWriter(QString delimiter) : m_delimiter(std::move(delimiter)) {}
    void Title(const QString &title)
    {
        m_text += gridexport::CsvField(title, m_delimiter) + m_delimiter;
    }
    void NewRow() { m_text += QStringLiteral("\r\n"); }
    void Cell(const QString &text, const net::Field *)
    {
        m_text += gridexport::CsvField(text, m_delimiter) + m_delimiter;
    }
    // CSV has no size limits, so the row and column counts are ignored.
    void Begin(int, int) {}
    QByteArray Finish() { return gridexport::ToAnsi(m_text); }

private:
    QString m_delimiter;
    QString m_text;
};

class XlsRowWriter
{
public:
    // The +1 keeps row 0 for the titles, because BiffWriter::NewRow advances the row before each
    // data row. With 65535 data rows the last lands on row 65535 and fits; 65536 rows are refused.
    void Begin(int rows, int columns)
    {
        // Row and column numbers are 16-bit in the file: more would wrap onto earlier cells.
        if (rows + 1 > gridexport::BiffWriter::kMaxRows)
            throw EGridPrintError(
                QStringLiteral("The grid has %1 rows; an XLS worksheet holds at most %2.")
                    .arg(rows)
                    .arg(gridexport::BiffWriter::kMaxRows - 1));
        if (columns > gridexport::BiffWriter::kMaxColumns)
            throw EGridPrintError(
                QStringLiteral("The grid has %1 columns; an XLS worksheet holds at most %2.")
                    .arg(columns)
                    .arg(gridexport::BiffWriter::kMaxColumns));
        // The checks come before Bof, so a refused grid writes nothing.
        m_writer.Bof();
    }
    void Title(const QString &title) { m_writer.Label(title); }
    void NewRow() { m_writer.NewRow(); }
    void Cell(const QString &text, const net::Field *field)
    {
        // Numbers go in as their stored value, not as the formatted text.
        if (field && isNumeric(*field) && !text.isEmpty() && !field->isNull())
            m_writer.Number(field->asFloat());
        else
            m_writer.Label(text);
    }
    QByteArray Finish()
    {
        // Eof must follow the last cell; the bytes are returned as accumulated.
        m_writer.Eof();
        return m_writer.Bytes();
    }

private:
    gridexport::BiffWriter m_writer;
};

} // namespace

// --- Sections -------------------------------------------------------------------------------

void TfrSectionParams::Assign(const TfrSectionParams &other)
{
    Font = other.Font;
    FontColor = other.FontColor;
    Color = other.Color;
    Frame = other.Frame;
}

void TfrAdvSectionParams::Assign(const TfrAdvSectionParams &other)
{
    // The base part is copied first, then the text and alignment that only this section has.
    TfrSectionParams::Assign(other);
    Align = other.Align;
    Text = other.Text;
}

// --- TfrCustomPrintGridEx --------------------------------------------------------------------

TfrCustomPrintGridEx::TfrCustomPrintGridEx(QObject *parent) : QObject(parent)
{
    // Defaults: a bold 12-point title, bold white column titles on dark blue, and date/time and
    // page-count footers at the left and right; the centre footer starts empty.
    Title.Font.bold = true;
    Title.Font.size = 12;
    Header.Font.bold = true;
    Header.FontColor = Qt::white;
    Header.Color = QColor(0x00, 0x00, 0x80);
    FooterLeft.Text = QStringLiteral("[DATE] [TIME]");
    FooterLeft.Align = TfrAlignment::taLeftJustify;
    FooterRight.Text = QStringLiteral("Page: [PAGE#] of [TOTALPAGES]");
    FooterRight.Align = TfrAlignment::taRightJustify;
}

TfrCustomPrintGridEx::~TfrCustomPrintGridEx() = default;

void TfrCustomPrintGridEx::PlaceColumn(std::vector<std::optional<TGridPrintColumn>> &places, int n,
                                       TGridPrintColumn column)
{
    // A negative index, an index past the list and a slot already filled all raise the same
    // numbering error; the slot is filled only after the check.
    if (n < 0 || n >= int(places.size()) || places[size_t(n)])
        throw EGridPrintError(invalidNumbering());
    places[size_t(n)] = std::move(column);
}

void TfrCustomPrintGridEx::SetColumns(std::vector<std::optional<TGridPrintColumn>> places)
{
    // The list is cleared first, so a gap found part way leaves m_columns holding only the columns
    // before it when the error is thrown.
    m_columns.clear();
    for (auto &slot : places) {
        if (!slot)
            throw EGridPrintError(invalidNumbering());
        m_columns.push_back(std::move(*slot));
    }
}

int TfrCustomPrintGridEx::PrintColumn(int columnNo)
{
    // Example: an 80-pixel column at magnification 1.5 becomes 120. OnPrintColumn may still change
    // the width, and anything below 1 is raised to 1.
    int width = int(std::lround(ColumnWidth(columnNo) * Magnification));
    if (OnPrintColumn)
        OnPrintColumn(columnNo, width);
    return std::max(width, 1);
}

QString TfrCustomPrintGridEx::CellText(int row, int k, QColor &fill, report::FontStyle &font,
                                       bool printed)
{
    // Rows count from 1, so the 2nd, 4th and later even rows get the grey shade; OnGetCellData can
    // still override the fill and font.
    fill = AlternateShading && row % 2 == 0 ? kShade : Body.Color;
    font = scaledFont(Body, Magnification);
    const TGridPrintColumn &column = m_columns.at(size_t(k));
    QString text;
    // An extra column has no data. Its text comes only from OnGetCellData, which receives the
    // column number as text in place of a field name; without a handler the text stays empty.
    if (column.isExtra()) {
        if (OnGetCellData)
            OnGetCellData(this, row, k, QString::number(column.Extra), fill, font, text);
        return text;
    }
    if (column.Custom) {
        text = column.Value;
        if (OnGetCellData)
            OnGetCellData(this, row, k, column.Field, fill, font, text);
        return text;
    }
    // A column whose field the dataset lacks prints the first field instead; only a dataset with
    // no fields leaves the cell empty.
    const net::Field *field = m_dataset->findField(column.Field);
    if (!field && m_dataset->fieldCount() > 0)
        field = &m_dataset->field(0);
    if (!field)
        return text;
    text = field->displayText();
    // Only the printed report turns check-box fields into a mark; the export passes printed as
    // false and keeps the display text.
    if (printed) {
        if (const std::optional<bool> ticked = CheckBoxState(*field))
            text = *ticked ? kCheckMark : QString();
    }
    if (OnGetCellData)
        OnGetCellData(this, row, k, field->name(), fill, font, text);
    return text;
}

void TfrCustomPrintGridEx::CellBeforePrint(report::BeforePrint &view)
{
    // Header memos, any memo whose text was already replaced, and names whose suffix is not a
    // valid column index all fall out here.
    if (view.text != kCellText || !view.object.name.startsWith(kCellPrefix))
        return;
    bool ok = false;
    const int k = view.object.name.mid(kCellPrefix.size()).toInt(&ok);
    if (!ok || k < 0 || k >= ColumnCount())
        return;
    QColor fill;
    report::FontStyle font;
    // view.line is the row number handed to CellText and through it to OnGetCellData.
    view.text = CellText(view.line, k, fill, font);
    view.fill = fill;
    view.font = font;
}

bool TfrCustomPrintGridEx::BuildReport()
{
    // Columns are gathered before the dataset check because GetColumns is what sets m_dataset. The
    // layout is reset, so a failed build leaves an empty layout rather than the previous report.
    GetColumns();
    m_layout = report::Layout();
    if (!m_dataset)
        return false;

    report::Layout &layout = m_layout;
    layout.doublePass = DoublePass;
    layout.printIfEmpty = true;
    // The document title is the page header text, else the report title, else "Grid".
    layout.title = !PageHeader.Text.isEmpty() ? PageHeader.Text
                   : !Title.Text.isEmpty()    ? Title.Text
                                              : QStringLiteral("Grid");

    report::PageLayout page;
    page.size = paperSize(PageSize, PageWidth, PageHeight);
    // Millimetres become design units at 18 per 5 mm, then the unreachable-edge border is added.
    // Example: a 10 mm margin gives 36 + 18 = 54 units; with UseMargins off, every margin is just
    // the 18-unit border.
    auto marginOf = [this](int mm) {
        return du((UseMargins ? std::lround(mm * 18.0 / 5.0) : 0) + kPrinterOffset);
    };
    page.margins = QMarginsF(marginOf(PageMargins.Left), marginOf(PageMargins.Top),
                             marginOf(PageMargins.Right), marginOf(PageMargins.Bottom));

    // Column widths: the grid's, magnified, in design units.
    std::vector<qreal> widths;
    qreal total = 0;
    for (int k = 0; k < ColumnCount(); ++k) {
        // PrintColumn takes 1-based column numbers, while widths is 0-based.
        widths.push_back(du(PrintColumn(k + 1)));
        total += widths.back();
    }
    // The printable width of a landscape page is the portrait paper's height less the same left
    // and right margins.
    auto contentWidth = [&](bool landscape) {
        const qreal paper = landscape ? page.size.height() : page.size.width();
        return paper - page.margins.left() - page.margins.right();
    };
    page.landscape = Orientation == TfrOrientation::poLandscape;
    // The 0.001 allowance keeps rounding from turning a page whose columns fit exactly. Only
    // portrait is switched to landscape, never the other way.
    if (AutoOrientation && !page.landscape && total > contentWidth(false) + 0.001)
        page.landscape = true;
    const qreal width = contentWidth(page.landscape);
    // Columns wider than the page are narrowed to fit it rather than cut off at its edge.
    if (total > width && total > 0) {
        const qreal factor = width / total;
        for (qreal &w : widths)
            w *= factor;
    }

    if (!Title.Text.isEmpty()) {
        report::Band band;
        band.kind = report::BandKind::ReportTitle;
        band.name = QStringLiteral("bndTitle");
        // The band is 30 units high and the memo 20, which leaves 10 units below the title.
        band.height = du(30);
        band.stretch = true;
        report::ReportObject memo = sectionMemo(Title, Magnification, QStringLiteral("memTitle"),
                                                QRectF(0, 0, width, du(20)), true);
        memo.hAlign = engineAlign(Title.Align);
        memo.vAlign = report::VAlign::Center;
        // The user's title is escaped, so only [DATE], [TIME], [PAGE#] and [TOTALPAGES] are
        // evaluated in it.
        memo.text = sectionTemplate(Title.Text);
        band.objects.push_back(memo);
        page.bands.push_back(band);
    }

    if (!PageHeader.Text.isEmpty()) {
        report::Band band;
        band.kind = report::BandKind::PageHeader;
        band.name = QStringLiteral("bndPageHeader");
        band.height = du(30);
        band.stretch = true;
        report::ReportObject memo =
            sectionMemo(PageHeader, Magnification, QStringLiteral("memPageHeader"),
                        QRectF(0, 0, width, du(20)), true);
        memo.hAlign = engineAlign(PageHeader.Align);
        memo.text = sectionTemplate(PageHeader.Text);
        band.objects.push_back(memo);
        page.bands.push_back(band);
    }

    {
        report::Band header;
        header.kind = report::BandKind::ColumnHeader;
        header.name = QStringLiteral("bndColumnHeader");
        header.height = du(30);
        header.stretch = true;
        report::Band rows;
        rows.kind = report::BandKind::MasterData;
        rows.name = QStringLiteral("bndData");
        rows.dataSource = kDataSetName;
        rows.stretch = true;
        // Every cell of a row is at least one line of its font high, empty ones too, so the
        // frames of a row line up.
        const qreal padding = report::ReportObject().padding;
        // sectionMemo leaves the padding as a new ReportObject has it, so the padding is read from
        // a fresh object.
        const qreal cellHeight =
            std::max(du(18), report::TextMeasure(scaledFont(Body, Magnification)).lineHeight() +
                                 2 * padding);
        // The title row uses the same rule, with a 30-unit minimum and the header font; both
        // heights are computed once for all columns.
        const qreal titleHeight =
            std::max(du(30), report::TextMeasure(scaledFont(Header, Magnification)).lineHeight() +
                                 2 * padding);
        header.height = titleHeight;
        rows.height = cellHeight;
        qreal x = 0;
        for (int k = 0; k < ColumnCount(); ++k) {
            const TGridPrintColumn &column = m_columns[size_t(k)];
            const qreal w = widths[size_t(k)];
            report::ReportObject title =
                sectionMemo(Header, Magnification, kHeaderPrefix + QString::number(k),
                            QRectF(x, 0, w, titleHeight), true);
            title.hAlign = report::HAlign::Center;
            title.vAlign = report::VAlign::Center;
            title.text = column.Title;
            // Column titles come from field names, grid titles or handler text, so they print
            // literally.
            title.expressions = false;
            header.objects.push_back(title);

            report::ReportObject cell =
                sectionMemo(Body, Magnification, kCellPrefix + QString::number(k),
                            QRectF(x, 0, w, cellHeight), true);
            // Expressions are off so the placeholder survives to CellBeforePrint, which puts in
            // the row's text; the memo's name carries its column index.
            cell.text = kCellText;
            cell.expressions = false;
            // Computed columns have no field, so they always align left; numeric fields align
            // right.
            const net::Field *field =
                column.isComputed() ? nullptr : m_dataset->findField(column.Field);
            cell.hAlign = field && isNumeric(*field) ? report::HAlign::Right : report::HAlign::Left;
            rows.objects.push_back(cell);
            x += w;
        }
        page.bands.push_back(header);
        page.bands.push_back(rows);
    }

    if (!FooterLeft.Text.isEmpty() || !FooterCenter.Text.isEmpty() || !FooterRight.Text.isEmpty()) {
        report::Band band;
        band.kind = report::BandKind::PageFooter;
        band.name = QStringLiteral("bndPageFooter");
        band.height = du(30);
        // Each footer memo starts 10 units down the band. If its font needs a taller line, the
        // memo is heightened and the band grows to that line plus the 10-unit offset, so the
        // tallest footer decides the band height.
        auto addFooter = [&](const TfrAdvSectionParams &section, const QString &name, qreal left,
                             qreal w, bool frame, bool fill) {
            report::ReportObject memo =
                sectionMemo(section, Magnification, name, QRectF(left, du(10), w, du(20)), frame);
            memo.hAlign = engineAlign(section.Align);
            memo.text = sectionTemplate(section.Text);
            memo.wordWrap = false;
            if (!fill)
                memo.fill = QColor();
            // Room for one line of the memo's font.
            const qreal line = report::TextMeasure(memo.font).lineHeight() + 2 * memo.padding;
            memo.rect.setHeight(std::max(memo.rect.height(), line));
            band.height = std::max(band.height, line + du(10));
            band.objects.push_back(memo);
        };
        // The centre memo is added whenever any footer has text. It spans the full width with the
        // centre section's frame lines and is filled only when it has text of its own.
        addFooter(FooterCenter, QStringLiteral("memFooterCenter"), 0, width, true,
                  !FooterCenter.Text.isEmpty());
        // The left and right memos are 200 units wide and unframed, and they lie over the ends of
        // the centre memo; the right one is anchored to the content's right edge.
        if (!FooterLeft.Text.isEmpty())
            addFooter(FooterLeft, QStringLiteral("memFooterLeft"), 0, du(200), false, true);
        if (!FooterRight.Text.isEmpty())
            addFooter(FooterRight, QStringLiteral("memFooterRight"), width - du(200), du(200),
                      false, true);
        page.bands.push_back(band);
    }

    layout.pages.push_back(page);
    return true;
}

std::shared_ptr<const report::Document> TfrCustomPrintGridEx::RunReport()
{
    if (!BuildReport())
        return nullptr;
    // The cursor, the report and the hook are set up before DatasetRun. The run is declared last,
    // so it is destroyed first and returns the dataset to its row right after prepare has walked
    // it.
    TDatasetCursor cursor(m_dataset);
    report::Report report(m_layout);
    report.setDataSource(kDataSetName, &cursor);
    report.setBeforePrint([this](report::BeforePrint &view) { CellBeforePrint(view); });
    if (Now.isValid())
        report.setNow(Now);
    DatasetRun run(m_dataset);
    // The prepared document is kept, so PreparedReport can hand it to the preview's PDF export
    // later.
    m_document = std::make_shared<const report::Document>(report.prepare());
    return m_document;
}

std::shared_ptr<const report::Document> TfrCustomPrintGridEx::PrepareReport()
{
    return RunReport();
}

bool TfrCustomPrintGridEx::ShowReport()
{
    const auto document = RunReport();
    if (!document)
        return false;
    if (m_preview)
        m_preview->setDocument(document);
    return true;
}

int TfrCustomPrintGridEx::PrintReport(const QString &usage)
{
    const auto document = RunReport();
    // An empty document prints nothing, and no printer is asked for.
    if (!document || document->pageCount() == 0)
        return 0;
    const std::optional<print::JobSettings> printer = SelectReportPrinter(usage);
    if (!printer)
        return 0;
    print::JobSettings settings = *printer;
    // The print job carries the document's title: the page header, the title or "Grid".
    settings.title = document->title;
    return PrintReportDocument(*document, settings);
}

template <class Writer> QByteArray TfrCustomPrintGridEx::ExportRows(bool withHeader, Writer &writer)
{
    // DatasetRun is created first, so the position and controls come back even when Begin throws
    // for an oversize grid.
    DatasetRun run(m_dataset);
    // An inactive dataset reports zero rows, so its size check passes and only titles are written.
    writer.Begin(m_dataset->isActive() ? m_dataset->recordCount() : 0, ColumnCount());
    if (withHeader) {
        for (const TGridPrintColumn &column : m_columns)
            writer.Title(column.Title);
    }
    // Fields are looked up once, with the same first-field fallback as CellText; computed columns
    // get null, which XlsRowWriter writes as labels.
    std::vector<const net::Field *> fields;
    for (const TGridPrintColumn &column : m_columns) {
        const net::Field *field =
            column.isComputed() ? nullptr : m_dataset->findField(column.Field);
        if (!field && !column.isComputed() && m_dataset->fieldCount() > 0)
            field = &m_dataset->field(0);
        fields.push_back(field);
    }
    if (m_dataset->isActive()) {
        int row = 0;
        // The isEmpty test also stops the loop at once on an empty dataset.
        for (m_dataset->first(); !m_dataset->eof() && !m_dataset->isEmpty(); m_dataset->next()) {
            writer.NewRow();
            // Rows count from 1 as in the printed report, so OnGetCellData sees the same row
            // numbers and shading.
            ++row;
            for (int k = 0; k < ColumnCount(); ++k) {
                QColor fill;
                report::FontStyle font;
                // With printed false, check-box columns export their display text rather than a
                // mark.
                writer.Cell(CellText(row, k, fill, font, false), fields[size_t(k)]);
            }
        }
    }
    return writer.Finish();
}

QByteArray TfrCustomPrintGridEx::CsvBytes(bool withHeader, const QString &delimiter)
{
    // BuildReport is run here for the columns and dataset it gathers; the export does not use the
    // layout it builds.
    if (!BuildReport())
        return {};
    CsvRowWriter writer(delimiter);
    return ExportRows(withHeader, writer);
}

QByteArray TfrCustomPrintGridEx::XlsBytes(bool withHeader)
{
    if (!BuildReport())
        return {};
    XlsRowWriter writer;
    return ExportRows(withHeader, writer);
}

void TfrCustomPrintGridEx::WriteFile(const QString &fileName, const QByteArray &bytes)
{
    // Written whole or not at all: a failed export leaves an earlier file as it was.
    QString error;
    if (!files::WriteWholeFile(fileName, bytes, &error))
        throw EGridPrintError(
            QStringLiteral("Cannot write the file \"%1\": %2").arg(fileName, error));
}

void TfrCustomPrintGridEx::ExportToCSV(const QString &fileName, bool withHeader,
                                       const QString &delimiter)
{
    if (!BuildReport())
        return;
    CsvRowWriter writer(delimiter);
    WriteFile(fileName, ExportRows(withHeader, writer));
}

void TfrCustomPrintGridEx::ExportToXLS(const QString &fileName, bool withHeader)
{
    if (!BuildReport())
        return;
    XlsRowWriter writer;
    WriteFile(fileName, ExportRows(withHeader, writer));
}

// --- TfrPrintwwGridEx ------------------------------------------------------------------------

TfrPrintwwGridEx::TfrPrintwwGridEx(QObject *parent) : TfrCustomPrintGridEx(parent) {}

void TfrPrintwwGridEx::ApplyChoice(const TGridPrintChoice &choice)
{
    SetPrintColumns(choice.Columns);
    SetCustomFields(choice.CustomFields);
    PageHeader.Text = choice.Title;
    FooterCenter.Text = choice.Footer.isEmpty() ? qvUser().UserName : choice.Footer;
    AlternateShading = choice.Shading;
    Orientation = choice.Landscape ? TfrOrientation::poLandscape : TfrOrientation::poPortrait;
    // A zero or negative magnification from the chooser falls back to 1.0, which keeps widths and
    // font sizes positive.
    Magnification = choice.Magnification > 0 ? choice.Magnification : 1.0;
}

void TfrPrintwwGridEx::GetColumns()
{
    m_columns.clear();
    // Reset first, so a grid without a data source or dataset leaves m_dataset null and
    // BuildReport stops.
    m_dataset = nullptr;
    if (!m_grid || !m_grid->dataSource() || !m_grid->dataset())
        return;
    m_dataset = m_grid->dataset();
    const data::DatasetModel *model = m_grid->datasetModel();

    // The fields taking part: the chosen ones that the dataset has, else the grid's visible
    // columns (hidden or zero-width columns stay out) in their display order.
    QStringList fields;
    if (!m_printColumns.isEmpty()) {
        // A name the dataset has is stored as the name its field reports. A name that is neither a
        // field nor a custom field is dropped with an info message, not an error.
        for (const QString &name : std::as_const(m_printColumns)) {
            if (const net::Field *field = m_dataset->findField(name))
                fields << field->name();
            else if (m_customFields.IndexOfName(name) >= 0)
                fields << name;
            else
                qCInfo(lcGridPrint) << "the print column" << name << "is not a field of the grid";
        }
    } else {
        for (const QString &name : m_grid->fieldNamesInDisplayOrder()) {
            const int column = model->columnOfField(name);
            // A column the model does not map, or one that is zero pixels wide, is left out.
            if (column >= 0 && m_grid->columnWidth(column) > 0)
                fields << name;
        }
    }

    // There is room for every field and every extra column; skipped ones leave trailing slots that
    // are trimmed after the check below.
    std::vector<std::optional<TGridPrintColumn>> places(size_t(std::max(0, ExtraColumns)) +
                                                        size_t(fields.size()));
    int count = 0;
    for (const QString &name : std::as_const(fields)) {
        TGridPrintColumn column{name, name, 0};
        // A custom column is used only when the dataset lacks a field of that name, so a real
        // field always wins.
        if (const int c = m_dataset->findField(name) ? -1 : m_customFields.IndexOfName(name);
            c >= 0) {
            column.Custom = true;
            column.Value = m_customFields[c].Value;
            column.WidthInches = m_customFields[c].Width;
        } else {
            column.Title = model->title(name);
        }
        // With OnGetColumnInfo, the title starts as the field name instead of the grid's title,
        // and the handler's n is a 0-based slot; leaving it negative drops the column without
        // counting it.
        if (OnGetColumnInfo) {
            column.Title = name;
            int n = -1;
            OnGetColumnInfo(name, column.Title, n);
            if (n < 0)
                continue;
            PlaceColumn(places, n, std::move(column));
        } else {
            // Without a handler, columns fill the slots in order.
            PlaceColumn(places, count, std::move(column));
        }
        ++count;
    }
    // Extra columns are numbered from 1 and follow the fields; their field text and title start as
    // that number.
    for (int k = 1; k <= ExtraColumns; ++k) {
        const QString text = QString::number(k);
        if (OnGetExtraColumnInfo) {
            QString title = text;
            int n = -1;
            OnGetExtraColumnInfo(text, title, n);
            if (n < 0)
                continue;
            PlaceColumn(places, n, {text, title, k});
        } else {
            PlaceColumn(places, count, {text, text, k});
        }
        ++count;
    }
    // A column placed beyond the columns counted leaves a gap below it.
    for (size_t i = size_t(count); i < places.size(); ++i)
        if (places[i])
            throw EGridPrintError(invalidNumbering());
    // Example: 3 fields and 2 extra columns with one field dropped give count 4 in 5 slots. A
    // column placed in slot 4 was refused above, and after trimming to 4, SetColumns rejects any
    // gap.
    places.resize(size_t(count));
    SetColumns(std::move(places));
}

int TfrPrintwwGridEx::ColumnWidth(int columnNo) const
{
    // The grid's default section width, or 64 pixels without a grid, covers extra columns,
    // out-of-range numbers and columns with no width.
    const int fallback = m_grid ? m_grid->horizontalHeader()->defaultSectionSize() : 64;
    if (!m_grid || columnNo < 1 || columnNo > int(m_columns.size()))
        return fallback;
    const TGridPrintColumn &column = m_columns[size_t(columnNo - 1)];
    if (column.isExtra())
        return fallback;
    if (column.Custom)
        return std::max(0, int(std::lround(column.WidthInches * m_grid->logicalDpiX())));
    const int c = m_grid->datasetModel()->columnOfField(column.Field);
    const int width = c >= 0 ? m_grid->columnWidth(c) : 0;
    return width > 0 ? width : fallback;
}

std::optional<bool> TfrPrintwwGridEx::CheckBoxState(const net::Field &field) const
{
    // Without a grid or a model, no field is treated as a check box.
    if (!m_grid || !m_grid->datasetModel())
        return std::nullopt;
    return m_grid->datasetModel()->checkBoxState(field);
}

// --- Export formats ---------------------------------------------------------------------------

namespace gridexport {

QString CsvField(const QString &text, const QString &delimiter)
{
    // Example with ";" as the delimiter: a;"b" becomes "a;""b""". An empty delimiter never forces
    // quotes by itself.
    const bool quote = (!delimiter.isEmpty() && text.contains(delimiter)) || text.contains(u'"') ||
                       text.contains(u'\r') || text.contains(u'\n');
    if (!quote)
        return text;
    QString inner = text;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

QByteArray ToAnsi(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    // Characters the code page lacks become "?", one byte each, as the workstation writes them.
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        // ASCII passes through byte for byte without the encoder.
        if (c.unicode() < 0x80) {
            out += char(c.unicode());
            ++i;
            continue;
        }
        // A surrogate pair is encoded as one character, so it yields a single "?" rather than two;
        // a high surrogate at the very end is taken alone.
        const qsizetype len = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        // The encoder is created per character and is stateless, so a failed character cannot
        // affect the next.
        QStringEncoder encoder("windows-1252", QStringEncoder::Flag::Stateless);
        QByteArray bytes;
        if (encoder.isValid())
            bytes = encoder.encode(QStringView(text).mid(i, len));
        else if (c.unicode() < 0x100)
            bytes = QByteArray(1, char(c.unicode()));
        // A result counts only when there is no encoder error and it is a single byte that is
        // neither the 0x1A substitute nor NUL.
        const bool ok = encoder.isValid() ? !encoder.hasError() && bytes.size() == 1 &&
                                                bytes.at(0) != '\x1a' && bytes.at(0) != '\0'
                                          : bytes.size() == 1;
        out += ok ? bytes : QByteArray("?");
        i += len;
    }
    return out;
}

void BiffWriter::Bof()
{
    static const char bof[] = {'\x09', '\x08', '\x08', '\x00', '\x00', '\x00',
                               '\x10', '\x00', '\x00', '\x00', '\x00', '\x00'};
    m_bytes.append(bof, sizeof bof);
    // Row and column restart, so numbering begins at the first cell after each Bof.
    m_row = 0;
    m_column = 0;
}

void BiffWriter::Eof()
{
    // A record header with a zero-length body closes the stream.
    m_bytes.append("\x0A\x00\x00\x00", 4);
}

void BiffWriter::Cell(quint16 record, const QByteArray &body)
{
    // Each cell record is a 4-byte header (record type, body length) followed by row, column and a
    // zero 16-bit field, all little-endian. The length counts those 6 bytes plus the body.
    char head[10];
    qToLittleEndian<quint16>(record, head);
    // The quint16 casts truncate; XlsRowWriter::Begin's limits keep the row and column in range.
    qToLittleEndian<quint16>(quint16(body.size() + 6), head + 2);
    qToLittleEndian<quint16>(quint16(m_row), head + 4);
    qToLittleEndian<quint16>(quint16(m_column), head + 6);
    qToLittleEndian<quint16>(0, head + 8);
    m_bytes.append(head, sizeof head);
    m_bytes.append(body);
    // Cells on a row take consecutive columns until NewRow resets the column.
    ++m_column;
}

void BiffWriter::Number(double value)
{
    char body[8];
    quint64 bits = 0;
    // The double's bits are copied with memcpy and written as 8 little-endian bytes.
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian<quint64>(bits, body);
    Cell(0x0203, QByteArray(body, sizeof body));
}

void BiffWriter::Label(const QString &text)
{
    // The label is cut to 247 bytes after conversion, then prefixed with its 16-bit length.
    // Example: a 300-character ASCII text keeps its first 247 bytes.
    const QByteArray bytes = ToAnsi(text).left(kMaxLabelBytes);
    char length[2];
    qToLittleEndian<quint16>(quint16(bytes.size()), length);
    Cell(0x0204, QByteArray(length, 2) + bytes);
}

} // namespace gridexport
