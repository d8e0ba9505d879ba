#pragma once

// The grid printer: builds a report from the visible columns of a data grid at run time,
// shows or prints it, and exports the same rows as CSV or as a minimal BIFF worksheet (XLS).

#include "frame/customfields.h"
#include "output/frfpreview.h"
#include "platform/data/dbgrid.h"
#include "platform/report/document.h"
#include "platform/report/layout.h"
#include "platform/report/previewwidget.h"
#include "platform/report/report.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace net {
class Dataset;
class Field;
} // namespace net

// A user-facing error of a grid print or export ("Invalid column numbering", files).
class EGridPrintError : public std::runtime_error
{
public:
    explicit EGridPrintError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// Page margins in millimetres.
struct TfrPageMargins
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

enum TfrFrameLine
{
    frLeft = 1,
    frTop = 2,
    frRight = 4,
    frBottom = 8
};
constexpr int frAllLines = frLeft | frTop | frRight | frBottom;

enum class TfrAlignment
{
    taLeftJustify,
    taRightJustify,
    taCenter
};

enum class TfrOrientation
{
    poPortrait,
    poLandscape
};

// The style of one section of the grid report.
class TfrSectionParams
{
public:
    report::FontStyle Font; // Arial 10
    QColor FontColor = Qt::black;
    QColor Color = QColor(0xFF, 0xFF, 0xFF);
    int Frame = frAllLines; // TfrFrameLine bits
    float FrameWidth = 1.0f;

    // Copies font and colours and the frame lines; the frame width stays.
    void Assign(const TfrSectionParams &other);
};

// A section with its own text and alignment (title, page header, footers).
class TfrAdvSectionParams : public TfrSectionParams
{
public:
    TfrAdvSectionParams() { Frame = 0; }
    TfrAlignment Align = TfrAlignment::taCenter;
    QString Text;

    void Assign(const TfrAdvSectionParams &other);
};

// One printed column: a grid field, or an extra column computed by the caller.
struct TGridPrintColumn
{
    QString Field; // the field name; for an extra column its number as decimal text
    QString Title;
    int Extra = 0;       // 1-based number of an extra column; 0 for a grid field
    bool Custom = false; // a custom column of the chooser: prints Value, WidthInches wide
    QString Value{};
    double WidthInches = 0;
    bool isExtra() const { return Extra > 0; }
    // Not a field of the dataset.
    bool isComputed() const { return isExtra() || Custom; }
};

// What the grid-print chooser decides before a print; the grid printer takes it as it is.
struct TGridPrintChoice
{
    QStringList Columns; // field names in print order; empty: the grid's visible columns
    QString Title;       // page header text
    QString Footer;      // centre footer text; empty: the logged-in user's name
    bool Shading = true; // alternate rows light grey
    bool Landscape = false;
    double Magnification = 1.0;
    // The custom columns; one is printed where Columns names it (TCustomFields::IndexOfName).
    TCustomFields CustomFields;
};

// The layout, the cell hooks and both exports; the binding to a grid is in the descendant.
class TfrCustomPrintGridEx : public QObject
{
    Q_OBJECT
public:
    explicit TfrCustomPrintGridEx(QObject *parent = nullptr);
    ~TfrCustomPrintGridEx() override;

    // Page.
    int PageSize = 9; // paper code: 1 Letter, 5 Legal, 8 A3, 9 A4, 11 A5, 256 custom
    int PageWidth = 0;
    int PageHeight = 0; // millimetres, for custom paper
    TfrPageMargins PageMargins;
    bool UseMargins = true;
    TfrOrientation Orientation = TfrOrientation::poPortrait;
    // Landscape whenever the columns are wider than a portrait page.
    bool AutoOrientation = false;

    // Sections.
    TfrAdvSectionParams Title;
    TfrAdvSectionParams PageHeader;
    TfrSectionParams Header;
    TfrSectionParams Body;
    TfrAdvSectionParams FooterLeft;
    TfrAdvSectionParams FooterCenter;
    TfrAdvSectionParams FooterRight;

    int ExtraColumns = 0;
    bool DoublePass = false;
    double Magnification = 1.0;
    // Even rows light grey, odd rows the body's colour (before OnGetCellData).
    bool AlternateShading = false;
    // The time [DATE] and [TIME] print; the clock when not set.
    QDateTime Now;

    // Events.
    std::function<void(int columnNo, int &width)> OnPrintColumn;
    std::function<void(const QString &field, QString &title, int &columnNo)> OnGetColumnInfo;
    std::function<void(const QString &field, QString &title, int &columnNo)> OnGetExtraColumnInfo;
    std::function<void(TfrCustomPrintGridEx *sender, int row, int column, const QString &fieldName,
                       QColor &backColor, report::FontStyle &font, QString &display)>
        OnGetCellData;

    // The preview the report is shown in (cleared when it is destroyed).
    void SetPreview(report::PreviewWidget *preview) { m_preview = preview; }
    report::PreviewWidget *Preview() const { return m_preview; }

    // Builds the report from the grid, prepares it and shows it in Preview. Returns false
    // when the grid has no dataset (nothing shown). Throws EGridPrintError.
    bool ShowReport();
    // Builds and prepares the report without showing it; null without a dataset.
    std::shared_ptr<const report::Document> PrepareReport();
    // The report last prepared (for the preview window's PDF export).
    std::shared_ptr<const report::Document> PreparedReport() const { return m_document; }
    // Prepares the report and prints it on the printer of the usage; returns the print job's
    // id, 0 when nothing was printed (no dataset, no rows, or the usage was not selected).
    int PrintReport(const QString &usage = QStringLiteral("DefaultReport"));

    // The rows as delimited text or as a BIFF worksheet. Without a dataset no file is written.
    void ExportToCSV(const QString &fileName, bool withHeader, const QString &delimiter);
    void ExportToXLS(const QString &fileName, bool withHeader);
    // The same bytes without a file.
    QByteArray CsvBytes(bool withHeader, const QString &delimiter);
    QByteArray XlsBytes(bool withHeader);

    // The layout of the last build (tests and diagnostics).
    const report::Layout &Layout() const { return m_layout; }
    const std::vector<TGridPrintColumn> &Columns() const { return m_columns; }
    int ColumnCountValue() const { return int(m_columns.size()); }

protected:
    // Fills m_columns and m_dataset from the grid; m_dataset null when there is none.
    virtual void GetColumns() = 0;
    virtual int ColumnCount() const { return int(m_columns.size()); }
    // The printed width of column columnNo (1-based) in grid pixels, before magnification.
    virtual int ColumnWidth(int columnNo) const = 0;
    // Width handler: magnification and OnPrintColumn.
    virtual int PrintColumn(int columnNo);
    // Before-print handler of every memo of the report.
    virtual void CellBeforePrint(report::BeforePrint &view);

    // The text, fill and font of cell (row, column k); row counts from 1. Printed, a column
    // the grid shows as a check box has a check mark or nothing; exported, its value.
    QString CellText(int row, int k, QColor &fill, report::FontStyle &font, bool printed = true);
    // For a field the grid shows as a check box: whether its current value ticks it.
    virtual std::optional<bool> CheckBoxState(const net::Field &) const { return std::nullopt; }
    // Puts a column (field or extra) into slot n of the list being built; "Invalid column
    // numbering" when the slot is taken.
    static void PlaceColumn(std::vector<std::optional<TGridPrintColumn>> &places, int n,
                            TGridPrintColumn column);
    // Turns the places into m_columns; a gap is "Invalid column numbering".
    void SetColumns(std::vector<std::optional<TGridPrintColumn>> places);

    net::Dataset *m_dataset = nullptr;
    std::vector<TGridPrintColumn> m_columns;

private:
    // Returns false without a dataset.
    bool BuildReport();
    std::shared_ptr<const report::Document> RunReport();
    template <class Writer> QByteArray ExportRows(bool withHeader, Writer &writer);
    void WriteFile(const QString &fileName, const QByteArray &bytes);

    QPointer<report::PreviewWidget> m_preview;
    report::Layout m_layout;
    std::shared_ptr<const report::Document> m_document;
};

// The grid printer over a data grid of the program (platform/data's DBGrid).
class TfrPrintwwGridEx : public TfrCustomPrintGridEx, public IGridPrinterExport
{
    Q_OBJECT
public:
    explicit TfrPrintwwGridEx(QObject *parent = nullptr);

    void SetDBGrid(data::DBGrid *grid) { m_grid = grid; }
    data::DBGrid *DBGrid() const { return m_grid; }

    // The fields to print, in order; empty (the default) prints the grid's visible columns in
    // their display order. The grid-print chooser hands its choice here.
    void SetPrintColumns(const QStringList &fields) { m_printColumns = fields; }
    QStringList PrintColumns() const { return m_printColumns; }
    // Custom columns: a print column that is no field of the dataset prints the value of the
    // custom field of that name (exact name), as wide as its width in inches.
    void SetCustomFields(const TCustomFields &fields) { m_customFields = fields; }
    const TCustomFields &CustomFields() const { return m_customFields; }
    // Applies a chooser's choice: columns, page header, centre footer (the user's name when
    // empty), shading, orientation and magnification.
    void ApplyChoice(const TGridPrintChoice &choice);

    void ExportToCSV(const QString &fileName, bool titleRow, const QString &delimiter) override
    {
        TfrCustomPrintGridEx::ExportToCSV(fileName, titleRow, delimiter);
    }
    void ExportToXLS(const QString &fileName, bool titleRow) override
    {
        TfrCustomPrintGridEx::ExportToXLS(fileName, titleRow);
    }

protected:
    void GetColumns() override;
    int ColumnWidth(int columnNo) const override;
    std::optional<bool> CheckBoxState(const net::Field &field) const override;

private:
    QPointer<data::DBGrid> m_grid;
    QStringList m_printColumns;
    TCustomFields m_customFields;
};

namespace gridexport {

// A CSV field: quoted when it holds the delimiter, a double quote or a line break, with the
// quotes inside doubled.
QString CsvField(const QString &text, const QString &delimiter);
// Text in the workstation's single-byte code page (Windows-1252); characters it lacks
// become "?".
QByteArray ToAnsi(const QString &text);

// The records of the minimal BIFF worksheet.
class BiffWriter
{
public:
    void Bof();
    void Eof();
    void Number(double value);
    void Label(const QString &text);
    void NewRow() { ++m_row, m_column = 0; }
    int Row() const { return m_row; }
    const QByteArray &Bytes() const { return m_bytes; }

    static constexpr int kMaxLabelBytes = 247;
    static constexpr int kMaxRows = 65536;
    static constexpr int kMaxColumns = 256;

private:
    void Cell(quint16 record, const QByteArray &body);
    QByteArray m_bytes;
    int m_row = 0;
    int m_column = 0;
};

} // namespace gridexport
