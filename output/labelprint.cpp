/*
 * Turns label maps into one-page reports and legacy text labels into raw bytes for a port. Field
 * values come from a dataset through DatasetFieldValues, a lookup that macro expansion calls by
 * name. BuildLabelReport loads the template layout, finds or makes a report-title band on its
 * first page and adds one report object per printable element; PrintLabelMap then sends that
 * report to the printer usages. For text labels, ResolveLabelPort maps the port name to a device
 * file or a raw queue, TextLabelBytes builds the CR LF lines, and PrintTextLabel writes or submits
 * them.
 */
#include "output/labelprint.h"

#include "frame/ucl/profile.h"
#include "output/printerusages.h"
#include "platform/files/wholefile.h"
#include "platform/net/dataset.h"
#include "platform/print/job.h"
#include "platform/print/printerror.h"
#include "platform/print/printers.h"
#include "platform/report/reporterror.h"
#include "platform/settings/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>

// Messages below warning level, such as the POSTNET notice, stay hidden unless the logging rules
// enable this category.
Q_LOGGING_CATEGORY(lcLabels, "fendrake.output.labels", QtWarningMsg)

TFieldValue DatasetFieldValues(net::Dataset *dataset)
{
    // The lookup keeps the raw pointer, so the dataset must outlive the returned function; each
    // call reads the row that is current at that moment, not the row at creation.
    return [dataset](const QString &name) -> std::optional<QString> {
        if (!dataset || !dataset->isActive())
            return std::nullopt;
        const net::Field *field = dataset->findField(name);
        if (!field)
            return std::nullopt;
        // A missing field (nullopt) and an empty dataset (empty string) stay apart, so a macro
        // that names no field can be told from one whose field has no row.
        if (dataset->isEmpty())
            return QString();
        return field->asString();
    };
}

namespace {

QColor greyOf(int fill)
{
    // Fill is a percentage of black: 0 gives white (255), 100 gives black (0), and 25 gives
    // 75*255/100 = 191; values outside 0 to 100 clamp, so 150 gives 0.
    const int g = std::clamp((100 - fill) * 255 / 100, 0, 255);
    return QColor(g, g, g);
}

report::ReportObject labelObject(const TLabelElement &e, report::ObjectKind kind,
                                 const QString &text, int index)
{
    report::ReportObject o;
    o.kind = kind;
    // Names count from 1 by element position, so element 0 is Label1; an element left off later
    // still uses up its number.
    o.name = QStringLiteral("Label%1").arg(index + 1);
    o.rect = QRectF(e.Left, e.Top, e.Width, e.Height);
    // Corner and size are both scaled: a node at (10, 20) sized 100 x 40 becomes (10, 20, 100, 40)
    // times kDesignUnit in the engine's units.
    o.rect = QRectF(o.rect.topLeft() * report::kDesignUnit, o.rect.size() * report::kDesignUnit);
    o.text = text;
    // Field values print as they are, never as expressions of the engine.
    o.expressions = false;
    if (e.Frame) {
        o.frame.left = o.frame.top = o.frame.right = o.frame.bottom = true;
    }
    o.fill = greyOf(e.BackgroundFill);
    return o;
}

// Returns the page's first report-title band, or a new one inserted at the front whose height is
// the paper height less the top and bottom margins. The returned reference is valid only until
// page.bands changes again.
report::Band &titleBand(report::PageLayout &page)
{
    for (report::Band &band : page.bands)
        if (band.kind == report::BandKind::ReportTitle)
            return band;
    report::Band band;
    band.kind = report::BandKind::ReportTitle;
    band.name = QStringLiteral("LabelBand");
    const QSizeF paper = page.paperSize();
    band.height = paper.height() - page.margins.top() - page.margins.bottom();
    page.bands.insert(page.bands.begin(), std::move(band));
    return page.bands.front();
}

} // namespace

namespace {

// The template's layout (a new Letter page when the file does not exist or none is given).
report::Layout labelLayout(const QString &templateFile)
{
    // A template that exists but holds no pages still gets one default page, so callers can always
    // use pages.front().
    report::Layout layout;
    if (!templateFile.isEmpty() && QFileInfo::exists(templateFile))
        layout = report::Layout::loadFile(templateFile);
    if (layout.pages.empty())
        layout.pages.emplace_back();
    return layout;
}

} // namespace

QSize LabelPageSize(const QString &templateFile)
{
    const report::Layout layout = labelLayout(templateFile);
    const report::PageLayout &page = layout.pages.front();
    const QSizeF paper = page.paperSize();
    // The printable area is divided by the design unit and truncated; margins wider than the
    // paper, or a tiny page, still give at least 20 x 20.
    const qreal width = paper.width() - page.margins.left() - page.margins.right();
    const qreal height = paper.height() - page.margins.top() - page.margins.bottom();
    return QSize(qMax(20, int(width / report::kDesignUnit)),
                 qMax(20, int(height / report::kDesignUnit)));
}

report::Report BuildLabelReport(const QString &mapText, const TFieldValue &values,
                                const QString &templateFile)
{
    report::Layout layout = labelLayout(templateFile);
    // A template without a title gets "Label".
    if (layout.title.isEmpty())
        layout.title = QStringLiteral("Label");
    report::Band &band = titleBand(layout.pages.front());

    const QList<TLabelElement> elements = ParseLabelMap(mapText);
    for (int i = 0; i < elements.size(); ++i) {
        const TLabelElement &e = elements.at(i);
        // A blank caption is kept as it is and never goes through macro expansion.
        const QString caption =
            IsBlankLabelText(e.Caption) ? e.Caption : ExpandFieldMacros(e.Caption, values);
        switch (e.PrintType) {
        case ptText: {
            report::ReportObject o =
                labelObject(e, report::ObjectKind::Memo, LabelElementText(caption, e.Picture), i);
            if (!e.FontName.isEmpty())
                o.font.family = e.FontName;
            o.font.size = e.FontSize;
            o.font.bold = e.Bold;
            o.font.italic = e.Italic;
            o.font.underline = e.Underline;
            // Alignment and Layout values other than 1 and 2, including 0, leave the object's
            // default alignment untouched.
            if (e.Alignment == 1)
                o.hAlign = report::HAlign::Right;
            else if (e.Alignment == 2)
                o.hAlign = report::HAlign::Center;
            if (e.Layout == 1)
                o.vAlign = report::VAlign::Center;
            else if (e.Layout == 2)
                o.vAlign = report::VAlign::Bottom;
            band.objects.push_back(std::move(o));
            break;
        }
        case ptBarcode: {
            // Code 128 with automatic code sets: digits pack two to a symbol, and any other
            // printable text still encodes.
            report::ReportObject o =
                labelObject(e, report::ObjectKind::BarCode, LabelBarcodeData(caption), i);
            o.barcodeType = QStringLiteral("code128");
            o.padding = 0;
            band.objects.push_back(std::move(o));
            break;
        }
        case ptPostNet: {
            const std::optional<QString> digits = LabelPostNetData(caption);
            // A caption that yields no POSTNET digits drops only this element; the rest of the
            // label still prints.
            if (!digits) {
                qCInfo(lcLabels) << "POSTNET element left off:" << caption;
                break;
            }
            report::ReportObject o = labelObject(e, report::ObjectKind::BarCode, *digits, i);
            o.barcodeType = QStringLiteral("postnet");
            o.padding = 0;
            band.objects.push_back(std::move(o));
            break;
        }
        // Print types other than the three handled are left off the label with no message.
        default:
            break;
        }
    }
    return report::Report(std::move(layout));
}

QList<int> PrintLabelMap(net::Dataset *dataset, const QString &mapText, const QString &usages,
                         const QString &templateFile)
{
    // Macros are expanded while the report is built, so the dataset's current row at call time is
    // the one that prints.
    report::Report label = BuildLabelReport(mapText, DatasetFieldValues(dataset), templateFile);
    return PrintToUsages(label, usages);
}

QByteArray TextLabelBytes(const QStringList &lines, bool skipBlank, const TFieldValue &values)
{
    // For lines "A", one that expands to blanks, and "B" with skipBlank, the result is "A\r\nB\r\n
    // \r\n": each dropped line returns as one blank at the end, so the line count matches the
    // input.
    QByteArray out;
    int dropped = 0;
    for (const QString &line : lines) {
        // A line that is already blank is copied unexpanded and is never counted as dropped.
        if (IsBlankLabelText(line)) {
            out += line.toLatin1() + "\r\n";
            continue;
        }
        const QString text = ExpandFieldMacros(line, values, true);
        if (skipBlank && IsBlankLabelText(text)) {
            ++dropped;
            continue;
        }
        out += text.toLatin1() + "\r\n";
    }
    for (int i = 0; i < dropped; ++i)
        out += " \r\n";
    return out;
}

TLabelPort ResolveLabelPort(const QString &port)
{
    // "lpt1:" becomes "LPT1" for both the settings lookup and the queue match.
    QString name = port.trimmed();
    if (name.endsWith(u':'))
        name.chop(1);
    name = name.toUpper();
    // A name holding a path separator is refused before any lookup, so the port's own text can
    // never point at a file.
    if (name.isEmpty() || name.contains(u'\\') || name.contains(u'/'))
        throw ELabelError(QStringLiteral("No printer is set up for the port \"%1\".").arg(port));
    const QString configured =
        ucl::ProgramRegistry().readString(QStringLiteral("Ports"), name).trimmed();
    // A configured value wins over installed queues; only an absolute path counts as a device
    // file, any other text is taken as a queue name.
    if (!configured.isEmpty()) {
        if (QDir::isAbsolutePath(configured))
            return {true, configured};
        return {false, configured};
    }
    // Installed queues match without regard to case, and the queue's own spelling is returned.
    for (const QString &printer : print::printerNames())
        if (printer.compare(name, Qt::CaseInsensitive) == 0)
            return {false, printer};
    throw ELabelError(QStringLiteral("No printer is set up for the port \"%1\": set the value "
                                     "\"%2\" under \"Ports\" in the program's settings (%3) to a "
                                     "raw print queue or a device file.")
                          .arg(port, name, ucl::ProgramRegistry().location()));
}

int PrintTextLabel(net::Dataset *dataset, const QStringList &lines, bool skipBlank,
                   const QString &port)
{
    // An empty port returns before resolution, so it never throws.
    if (port.isEmpty())
        return 0;
    const TLabelPort target = ResolveLabelPort(port);
    const QByteArray bytes = TextLabelBytes(lines, skipBlank, DatasetFieldValues(dataset));
    if (target.device) {
        // A port that names a file (or nothing yet) gets the label as a file the program
        // writes: whole or not at all, an older file kept on failure.
        if (const QFileInfo file(target.target); !file.exists() || file.isFile()) {
            QString reason;
            if (!files::WriteWholeFile(target.target, bytes, &reason))
                throw ELabelError(QStringLiteral("Cannot write the label to \"%1\": %2")
                                      .arg(target.target, reason));
            return 0;
        }
        // A device takes the bytes as they come: no file is replaced here. The flush is
        // checked, since a failed last write would otherwise go unseen.
        QFile device(target.target);
        // A short write counts as a failure, the same as a failed open or flush.
        if (!device.open(QIODevice::WriteOnly) || device.write(bytes) != bytes.size() ||
            !device.flush())
            throw ELabelError(QStringLiteral("Cannot write the label to \"%1\": %2")
                                  .arg(target.target, device.errorString()));
        return 0;
    }
    // The queue gets the bytes unchanged under the job name "Label"; its id is returned.
    return print::submitRaw(target.target, bytes, QStringLiteral("Label"));
}
