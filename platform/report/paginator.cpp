/*
 * Runs a layout over its data cursors and produces a Document of pages holding positioned
 * primitives. paginate builds an Engine, whose run first compiles every variable, text template
 * and picture and creates one accumulator per aggregate call, then makes at most three passes,
 * repeating while the page count read as TOTALPAGES keeps changing. Each pass walks the page
 * layouts: title and headers, each master band's rows with their groups and nested detail bands,
 * then summaries and footers, while printBand and newPage track the vertical position, reserve
 * footer room and start pages. The Engine is also the expression context, so evaluation during
 * layout reads the current row, page number, variables and totals from its state.
 */
#include "platform/report/paginator.h"

#include "platform/report/barcode.h"
#include "platform/report/expression.h"
#include "platform/report/reporterror.h"
#include "platform/report/textmeasure.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <limits>
#include <map>

namespace report {

namespace {

// Lower-cases names so sources, fields and variables are found without regard to case; rows and
// variables are stored under this form and sources are looked up by it.
QString key(const QString &name)
{
    return name.toLower();
}

// Compares as numbers when both sides convert, so two values that both read as 10 match whatever
// their types; otherwise compares their display texts. Group changes and master-detail links both
// use it.
bool sameValue(const QVariant &a, const QVariant &b)
{
    double x = 0;
    double y = 0;
    if (toNumber(a, &x) && toNumber(b, &y))
        return x == y;
    return displayText(a) == displayText(b);
}

// Everything of one object that is read once per prepare: parsed texts and pictures.
struct CompiledObject
{
    TextTemplate text;
    QImage picture;
};

// Running state of one aggregate call: the rows of `band` feed it, and the printing of `owner`
// clears it.
struct Accumulator
{
    const ExprNode *node = nullptr;
    const Band *band = nullptr;  // the data band whose rows it counts
    const Band *owner = nullptr; // the band whose printing resets it (none: the whole report)
    double sum = 0;
    qlonglong count = 0;
    QVariant min;
    QVariant max;

    // Clears the totals between passes and after the owner band prints; MIN and MAX go back to
    // invalid so the next value sets them.
    void reset()
    {
        sum = 0;
        count = 0;
        min = QVariant();
        max = QVariant();
    }
};

// One run of a layout over its data. Implements the expression context.
class Engine : public EvalContext
{
public:
    Engine(const Layout &layout, const QHash<QString, DataCursor *> &sources,
           const QStringList &sourceOrder, const QString &title, const QDateTime &now,
           const std::function<void(BeforePrint &)> &beforePrint)
        : m_layout(layout), m_sources(sources), m_sourceOrder(sourceOrder), m_title(title),
          m_now(now), m_beforePrint(beforePrint)
    {}

    Document run();

    QVariant fieldValue(const QString &source, const QString &field) override;
    QVariant nameValue(const QString &name) override;
    QVariant aggregateValue(const ExprNode &node) override;
    QDateTime now() override { return m_now; }

private:
    // The current page layout's bands sorted by kind, each list in layout order.
    struct PageBands
    {
        const PageLayout *layout = nullptr;
        std::vector<const Band *> titles, pageHeaders, columnHeaders, masters, details,
            groupHeaders, groupFooters, columnFooters, pageFooters, summaries;
    };

    QString reportName() const;
    [[noreturn]] void failIn(const QString &object, const QString &message) const;
    void compile();
    void compileAggregates(const Expression &e, const Band *owner, const Band *defaultBand);
    const Band *defaultDataBand(const Band *owner) const;
    bool usesTotalPages() const;
    DataCursor *cursorFor(const Band &band) const;
    QVariantMap snapshot(DataCursor *cursor) const;

    Document pass();
    void runPage(const PageLayout &page);
    void runMaster(const Band &master);
    void runDetails(const Band &parent);
    void accumulate(const Band &band);
    bool showsOwnTotals(const Band &band) const;
    void resetOwned(const Band &band);

    void startPage();
    void finishPage(bool last);
    void newPage();
    void printBand(const Band &band, bool dataRow = false);
    qreal layoutBand(const Band &band, std::vector<Primitive> *out);
    void placeAt(std::vector<Primitive> &items, qreal x, qreal y);
    qreal fixedHeight(const std::vector<const Band *> &bands) const;
    qreal freeBottom() const;
    QString evaluateText(const ReportObject &obj);
    const TextMeasure &measureFor(const FontStyle &font);

    const Layout &m_layout;
    QHash<QString, DataCursor *> m_sources;
    QStringList m_sourceOrder;
    QString m_title;
    QDateTime m_now;
    std::function<void(BeforePrint &)> m_beforePrint;

    // Keyed by each object's address inside the layout, so the layout must outlive the engine.
    std::map<const ReportObject *, CompiledObject> m_objects;
    std::map<QString, Expression> m_variables; // by lower-case name
    // One accumulator per aggregate node found while compiling; aggregateValue finds it by the
    // node's address.
    std::map<const ExprNode *, Accumulator> m_accumulators;
    // Lower-case names of the variables being evaluated, used to detect a variable that reaches
    // itself.
    QStringList m_variableStack;
    // One TextMeasure per font key; std::map keeps the references measureFor returns valid as more
    // fonts are added.
    std::map<QString, TextMeasure> m_measures;

    // Per pass.
    Document m_doc;
    // Bands of the page layout being printed, rebuilt by runPage.
    PageBands m_bands;
    // Last page of m_doc, where placeAt puts items.
    Page *m_page = nullptr;
    // Paper minus margins, in page points; bands are placed from its left edge.
    QRectF m_content;
    // Top of the next band on the current page.
    qreal m_y = 0;
    // While m_y is still at this line a band prints even if it does not fit, so a band taller than
    // the page cannot start new pages forever.
    qreal m_bodyTop = 0;
    int m_pageNo = 0;
    // Page count of the previous pass, read as TOTALPAGES; 0 during the first pass.
    int m_totalPages = 0;
    // LINE#: the row number, from 1, within the band being printed.
    int m_line = 0;
    // True while a master band prints its rows: column footers keep their room and column headers
    // repeat on new pages.
    bool m_inData = false;
    // A break asked for by pageBreakAfter, taken only when something else prints, so a break after
    // the last band adds no empty page.
    bool m_pendingBreak = false;
    // True until the first page of the current page layout is finished; steers which page headers
    // and footers print.
    bool m_firstPage = true;
    QHash<QString, QVariantMap> m_rows; // current row of each source
    QString m_currentSource;
    // Open group headers, outermost first; those with reprintOnNewPage repeat at the top of each
    // new page.
    std::vector<const Band *> m_activeGroupHeaders;
};

// Names the report in messages: the layout file's name without its folder, else the title, else a
// placeholder.
QString Engine::reportName() const
{
    if (!m_layout.fileName.isEmpty())
        return QFileInfo(m_layout.fileName).fileName();
    return m_title.isEmpty() ? QStringLiteral("(unnamed)") : m_title;
}

// Throws a ReportError naming the report and the object, with "?" for an object without a name.
void Engine::failIn(const QString &object, const QString &message) const
{
    throw ReportError(
        QStringLiteral("Report \"%1\", object \"%2\": %3")
            .arg(reportName(), object.isEmpty() ? QStringLiteral("?") : object, message));
}

// Parses everything once before any pass: variables first, each failure reported under the
// variable's name, then every object's template or picture. Aggregates in variables have no owner,
// so they never reset, and by default count the first master band.
void Engine::compile()
{
    for (const Variable &v : m_layout.variables) {
        try {
            m_variables[key(v.name)] = parseVariableExpression(v.expression);
        } catch (const ReportError &e) {
            failIn(v.name, e.message());
        }
    }
    for (const auto &entry : m_variables)
        compileAggregates(entry.second, nullptr, defaultDataBand(nullptr));

    const QDir baseDir =
        m_layout.fileName.isEmpty() ? QDir::current() : QFileInfo(m_layout.fileName).absoluteDir();
    for (const PageLayout &page : m_layout.pages) {
        for (const Band &band : page.bands) {
            for (const ReportObject &obj : band.objects) {
                CompiledObject compiled;
                try {
                    // Memos and bar codes with expressions off keep their text as one literal;
                    // otherwise brackets are parsed. A picture without a file takes its text as
                    // the expression of its bytes.
                    if ((obj.kind == ObjectKind::Memo || obj.kind == ObjectKind::BarCode) &&
                        !obj.expressions)
                        compiled.text = TextTemplate::literal(obj.text);
                    else if (obj.kind == ObjectKind::Memo || obj.kind == ObjectKind::BarCode)
                        compiled.text = TextTemplate::parse(obj.text);
                    if (obj.kind == ObjectKind::Picture && obj.file.isEmpty())
                        compiled.text = TextTemplate::parse(obj.text);
                    if (obj.kind == ObjectKind::Picture && !obj.file.isEmpty()) {
                        // Picture files are read relative to the layout's folder, or the working
                        // folder for a layout without a file; absolute paths and paths that climb
                        // with ".." are refused.
                        if (QDir::isAbsolutePath(obj.file) ||
                            QDir::cleanPath(obj.file).split(u'/').contains(QStringLiteral("..")))
                            throw ReportError(QStringLiteral("The picture file \"%1\" lies outside "
                                                             "the report folder")
                                                  .arg(obj.file));
                        const QString path = baseDir.filePath(obj.file);
                        if (!compiled.picture.load(path))
                            throw ReportError(
                                QStringLiteral("Cannot read the picture \"%1\"").arg(path));
                    }
                } catch (const ReportError &e) {
                    failIn(obj.name, e.message());
                }
                // Aggregates in an object's text are owned by its band, so a group footer's SUM
                // restarts after each footer prints.
                for (const TextTemplate::Piece &piece : compiled.text.pieces())
                    compileAggregates(piece.expression, &band, defaultDataBand(&band));
                m_objects[&obj] = std::move(compiled);
            }
        }
    }
}

// Picks the data band an aggregate counts when it names none: for a group footer, the master band
// named by its group header; for a data band, itself; else the first master band in the layout, or
// null when there is none.
const Band *Engine::defaultDataBand(const Band *owner) const
{
    if (owner && owner->kind == BandKind::GroupFooter) {
        if (const Band *header = m_layout.findBand(owner->group)) {
            if (!header->master.isEmpty())
                return m_layout.findBand(header->master);
        }
    }
    if (owner && (owner->kind == BandKind::MasterData || owner->kind == BandKind::DetailData))
        return owner;
    for (const PageLayout &page : m_layout.pages)
        for (const Band &band : page.bands)
            if (band.kind == BandKind::MasterData)
                return &band;
    return nullptr;
}

// Creates an accumulator for each aggregate in `e`, counting the band named in the call or else
// `defaultBand`; when neither gives a band the report fails.
void Engine::compileAggregates(const Expression &e, const Band *owner, const Band *defaultBand)
{
    for (const ExprNode *node : e.aggregates()) {
        Accumulator acc;
        acc.node = node;
        // In a data band an aggregate is a running total: nothing resets it.
        const bool dataOwner =
            owner && (owner->kind == BandKind::MasterData || owner->kind == BandKind::DetailData);
        acc.owner = dataOwner ? nullptr : owner;
        acc.band = node->band.isEmpty() ? defaultBand : m_layout.findBand(node->band);
        if (!acc.band)
            throw ReportError(QStringLiteral("Report \"%1\": %2 names no data band%3")
                                  .arg(reportName(), node->name,
                                       node->band.isEmpty()
                                           ? QString()
                                           : QStringLiteral(" (\"%1\")").arg(node->band)));
        m_accumulators[node] = acc;
    }
}

// Tells whether any variable or object text reads TOTALPAGES, which needs another pass to know the
// count.
bool Engine::usesTotalPages() const
{
    const QString name = QStringLiteral("TOTALPAGES");
    for (const auto &entry : m_variables)
        if (entry.second.usesName(name))
            return true;
    for (const auto &entry : m_objects)
        for (const TextTemplate::Piece &piece : entry.second.text.pieces())
            if (piece.expression.usesName(name))
                return true;
    return false;
}

// Finds a data band's cursor by its source name in lower case; a band without a source, or a
// source not supplied, fails the report.
DataCursor *Engine::cursorFor(const Band &band) const
{
    if (band.dataSource.isEmpty())
        throw ReportError(QStringLiteral("Report \"%1\": the band \"%2\" has no data source")
                              .arg(reportName(), band.name));
    DataCursor *cursor = m_sources.value(key(band.dataSource));
    if (!cursor)
        throw ReportError(QStringLiteral("Report \"%1\": the data source \"%2\" is not set")
                              .arg(reportName(), band.dataSource));
    return cursor;
}

// Copies the cursor's current row into a map keyed by lower-case field name, so it can still be
// read after the cursor moves on, as group footers and details need.
QVariantMap Engine::snapshot(DataCursor *cursor) const
{
    QVariantMap row;
    const QStringList names = cursor->fieldNames();
    for (const QString &name : names)
        row.insert(key(name), cursor->value(name));
    return row;
}

Document Engine::run()
{
    compile();
    // Another pass runs when the layout asks for it or any text reads TOTALPAGES.
    const bool twoPasses = m_layout.doublePass || usesTotalPages();
    Document doc = pass();
    // Another pass with the page count known; a count that changes the paging (a longer
    // number wrapping a text) gets one more.
    for (int passes = 1; twoPasses && passes < 3 && doc.pageCount() != m_totalPages; ++passes) {
        m_totalPages = doc.pageCount();
        doc = pass();
    }
    doc.title = m_title;
    return doc;
}

// Resets all per-pass state except the page count and rewinds every source, so each pass starts
// from the same state.
Document Engine::pass()
{
    m_doc = Document();
    m_page = nullptr;
    m_pageNo = 0;
    m_firstPage = true;
    m_pendingBreak = false;
    m_inData = false;
    m_rows.clear();
    m_activeGroupHeaders.clear();
    for (auto &entry : m_accumulators)
        entry.second.reset();
    for (const QString &name : m_sourceOrder)
        m_sources.value(name)->first();

    // With printIfEmpty off, any master band whose source has no rows makes the whole report an
    // empty document.
    if (!m_layout.printIfEmpty) {
        for (const PageLayout &page : m_layout.pages)
            for (const Band &band : page.bands)
                if (band.kind == BandKind::MasterData && cursorFor(band)->eof())
                    return std::move(m_doc);
    }
    for (const PageLayout &page : m_layout.pages)
        runPage(page);
    return std::move(m_doc);
}

// Prints one page layout: sorts its bands by kind, sets the content area, then prints the titles
// and first-page headers, every master band in order, the summaries and the last page's footers.
void Engine::runPage(const PageLayout &page)
{
    m_bands = PageBands();
    m_bands.layout = &page;
    for (const Band &band : page.bands) {
        switch (band.kind) {
        case BandKind::ReportTitle:
            m_bands.titles.push_back(&band);
            break;
        case BandKind::PageHeader:
            m_bands.pageHeaders.push_back(&band);
            break;
        case BandKind::ColumnHeader:
            m_bands.columnHeaders.push_back(&band);
            break;
        case BandKind::MasterData:
            m_bands.masters.push_back(&band);
            break;
        case BandKind::DetailData:
            m_bands.details.push_back(&band);
            break;
        case BandKind::GroupHeader:
            m_bands.groupHeaders.push_back(&band);
            break;
        case BandKind::GroupFooter:
            m_bands.groupFooters.push_back(&band);
            break;
        case BandKind::ColumnFooter:
            m_bands.columnFooters.push_back(&band);
            break;
        case BandKind::PageFooter:
            m_bands.pageFooters.push_back(&band);
            break;
        case BandKind::ReportSummary:
            m_bands.summaries.push_back(&band);
            break;
        }
    }
    // Example: portrait Letter with 36-point margins gives content from (36, 36) to (576, 756).
    const QSizeF paper = page.paperSize();
    m_content = QRectF(
        QPointF(page.margins.left(), page.margins.top()),
        QPointF(paper.width() - page.margins.right(), paper.height() - page.margins.bottom()));
    m_firstPage = true;
    startPage();
    for (const Band *band : m_bands.titles)
        printBand(*band);
    for (const Band *band : m_bands.pageHeaders)
        if (band->printOnFirstPage)
            printBand(*band);
    // The body starts below the titles and headers, so the first body band prints here even when
    // it does not fit.
    m_bodyTop = m_y;
    for (const Band *master : m_bands.masters)
        runMaster(*master);
    for (const Band *band : m_bands.summaries)
        printBand(*band);
    finishPage(true);
}

// Appends a page and moves to the top of its content. m_page is taken again after each push_back,
// which may move the earlier pages.
void Engine::startPage()
{
    m_doc.pages.push_back(Page());
    m_page = &m_doc.pages.back();
    m_page->size = m_bands.layout->paperSize();
    ++m_pageNo;
    m_y = m_content.top();
    m_bodyTop = m_y;
    if (m_firstPage)
        return; // the first page's title and header are printed by runPage
    // The bands at the head of a page never break it, however little room is left.
    m_bodyTop = std::numeric_limits<qreal>::max();
    for (const Band *band : m_bands.pageHeaders)
        printBand(*band);
    // Column headers and open group headers that ask for it repeat only while rows are printing.
    if (m_inData) {
        for (const Band *band : m_bands.columnHeaders)
            printBand(*band);
        for (const Band *band : m_activeGroupHeaders)
            if (band->reprintOnNewPage)
                printBand(*band);
    }
    m_bodyTop = m_y;
}

// Places the chosen page footers at the foot of the content area, skipping those barred from the
// first or last page; they are placed directly, without printBand's break check.
void Engine::finishPage(bool last)
{
    std::vector<const Band *> footers;
    for (const Band *band : m_bands.pageFooters) {
        if (last && !band->printOnLastPage)
            continue;
        if (m_firstPage && !band->printOnFirstPage)
            continue;
        footers.push_back(band);
    }
    // The footers start at the bottom less the heights of all page footers, skipped ones included,
    // matching the room freeBottom keeps. Example: bottom 756 with footers of 20 and 30 puts the
    // first at 706.
    qreal y = m_content.bottom() - fixedHeight(m_bands.pageFooters);
    for (const Band *band : footers) {
        std::vector<Primitive> items;
        const qreal height = layoutBand(*band, &items);
        placeAt(items, m_content.left(), y);
        y += height;
        resetOwned(*band);
    }
    m_firstPage = false;
}

// Ends the current page, closed with column footers while rows print, and starts the next.
void Engine::newPage()
{
    if (m_inData) {
        for (const Band *band : m_bands.columnFooters) {
            std::vector<Primitive> items;
            const qreal height = layoutBand(*band, &items);
            // The column footers go right below the last band, in the room freeBottom kept free
            // for them.
            placeAt(items, m_content.left(), m_y);
            m_y += height;
            resetOwned(*band);
        }
    }
    finishPage(false);
    startPage();
}

qreal Engine::fixedHeight(const std::vector<const Band *> &bands) const
{
    qreal total = 0;
    for (const Band *band : bands)
        total += band->height;
    return total;
}

// Lowest y a band may reach: the content bottom less the page footers, and less the column footers
// while rows print. Example: 756 with a 20-point page footer and a 15-point column footer gives
// 721.
qreal Engine::freeBottom() const
{
    qreal bottom = m_content.bottom() - fixedHeight(m_bands.pageFooters);
    if (m_inData)
        bottom -= fixedHeight(m_bands.columnFooters);
    return bottom;
}

// Prints every row of a master band with its groups and details. A group header belongs to it when
// it names it, or names no master and this is the first master band; each header's footer is the
// group footer naming it, the last one when several do.
void Engine::runMaster(const Band &master)
{
    DataCursor *cursor = cursorFor(master);
    const QString source = key(master.dataSource);
    cursor->first();

    std::vector<const Band *> headers;
    std::vector<const Band *> footers;
    const bool firstMaster = !m_bands.masters.empty() && m_bands.masters.front() == &master;
    for (const Band *header : m_bands.groupHeaders) {
        const bool mine = header->master.isEmpty()
                              ? firstMaster
                              : header->master.compare(master.name, Qt::CaseInsensitive) == 0;
        if (!mine)
            continue;
        headers.push_back(header);
        const Band *footer = nullptr;
        for (const Band *f : m_bands.groupFooters)
            if (!header->name.isEmpty() && f->group.compare(header->name, Qt::CaseInsensitive) == 0)
                footer = f;
        footers.push_back(footer);
    }
    // A condition that does not parse fails naming its header.
    std::vector<Expression> conditions;
    for (const Band *header : headers) {
        try {
            conditions.push_back(Expression::parse(header->condition));
        } catch (const ReportError &e) {
            failIn(header->name, e.message());
        }
    }

    // The column header starts on a page with room for itself and the first row.
    if (m_pendingBreak) {
        m_pendingBreak = false;
        newPage();
    }
    // The 0.001 slack absorbs rounding in summed heights, and the second test lets a page whose
    // body is still empty take them anyway.
    if (m_y + fixedHeight(m_bands.columnHeaders) + master.height > freeBottom() + 0.001 &&
        m_y > m_bodyTop + 0.001)
        newPage();
    for (const Band *band : m_bands.columnHeaders)
        printBand(*band);
    m_inData = true;

    // Prints the footers of the open groups from the innermost level down to `downTo` and closes
    // those groups. Example: with three levels and downTo 1, footers 2 and 1 print and only the
    // outermost header stays open.
    auto printFooters = [&](size_t downTo) {
        for (size_t l = headers.size(); l-- > downTo;) {
            if (footers[l])
                printBand(*footers[l]);
        }
        m_activeGroupHeaders.resize(std::min(m_activeGroupHeaders.size(), downTo));
    };

    int line = 0;
    bool havePrevious = false;
    QVariantMap previousRow;
    QVariantList previousValues;
    while (!cursor->eof()) {
        const QVariantMap row = snapshot(cursor);
        m_rows[source] = row;
        m_currentSource = source;
        QVariantList values;
        for (size_t l = 0; l < conditions.size(); ++l) {
            try {
                values.append(conditions[l].evaluate(*this));
            } catch (const ReportError &e) {
                failIn(headers[l]->name, e.message());
            }
        }
        // level is the outermost group whose value changed; headers.size() means no change, and
        // the first row keeps 0 so every header prints. Example: previous values ("A", 1) and
        // current ("A", 2) give level 1, closing and reopening only the inner group.
        size_t level = 0;
        if (havePrevious) {
            level = headers.size();
            for (size_t l = 0; l < headers.size(); ++l) {
                // A change between null and a value also starts a group, even where sameValue
                // finds the two equal.
                if (!sameValue(values.at(int(l)), previousValues.at(int(l))) ||
                    values.at(int(l)).isNull() != previousValues.at(int(l)).isNull()) {
                    level = l;
                    break;
                }
            }
            if (level < headers.size()) {
                // Footers see the last row of the group they close; the current row then comes
                // back for the headers.
                m_rows[source] = previousRow;
                printFooters(level);
                m_rows[source] = row;
            }
        }
        if (level < headers.size()) {
            // A group header never stays alone at the foot of a page: it needs room for
            // itself and the first row of its group.
            qreal needed = master.height;
            // Example: headers of 20 and 15 opening at level 0 above a 12-point master band need
            // 47 points; the band's design height is used, not a stretched one.
            for (size_t l = level; l < headers.size(); ++l)
                needed += headers[l]->height;
            if (m_pendingBreak) {
                m_pendingBreak = false;
                newPage();
            }
            if (m_y + needed > freeBottom() + 0.001 && m_y > m_bodyTop + 0.001)
                newPage();
        }
        for (size_t l = level; l < headers.size(); ++l) {
            printBand(*headers[l]);
            m_activeGroupHeaders.push_back(headers[l]);
        }
        // LINE# counts this master's rows from 1.
        m_line = ++line;
        printBand(master, true);
        runDetails(master);
        // Detail bands change the current source, the line and possibly this source's row, so they
        // are set back to this row.
        m_rows[source] = row;
        m_currentSource = source;
        m_line = line;
        previousRow = row;
        previousValues = values;
        havePrevious = true;
        cursor->next();
    }
    // The last row closes every open group.
    if (havePrevious) {
        m_rows[source] = previousRow;
        printFooters(0);
    }
    // The room for the column footer was kept free while the rows printed.
    m_inData = false;
    for (const Band *band : m_bands.columnFooters)
        printBand(*band);
}

// Prints the detail bands of `parent` for its current row. A detail band belongs to it when it
// names it, or names no master while the parent is the first master band; nested details recurse
// with the detail as parent.
void Engine::runDetails(const Band &parent)
{
    const bool parentIsFirstMaster = !m_bands.masters.empty() && m_bands.masters.front() == &parent;
    for (const Band *detail : m_bands.details) {
        const bool mine = detail->master.isEmpty()
                              ? parentIsFirstMaster
                              : detail->master.compare(parent.name, Qt::CaseInsensitive) == 0;
        if (!mine)
            continue;
        DataCursor *cursor = cursorFor(*detail);
        const QString source = key(detail->dataSource);
        const QVariantMap masterRow = m_rows.value(key(parent.dataSource));
        // Each link field must exist before any row is read: the master field in the parent's
        // current row, the detail field in the cursor.
        for (const MasterLink &link : detail->masterFields) {
            if (!masterRow.contains(key(link.masterField)))
                failIn(
                    detail->name,
                    QStringLiteral("the master field \"%1\" does not exist").arg(link.masterField));
            if (!cursor->hasField(link.detailField))
                failIn(
                    detail->name,
                    QStringLiteral("the detail field \"%1\" does not exist").arg(link.detailField));
        }
        const int savedLine = m_line;
        int line = 0;
        // Each parent row scans the whole detail source from its first row and keeps rows whose
        // linked fields are all non-null and equal by sameValue; with no links every row matches.
        for (cursor->first(); !cursor->eof(); cursor->next()) {
            bool match = true;
            for (const MasterLink &link : detail->masterFields) {
                const QVariant value = cursor->value(link.detailField);
                const QVariant masterValue = masterRow.value(key(link.masterField));
                if (value.isNull() || masterValue.isNull() || !sameValue(value, masterValue)) {
                    match = false;
                    break;
                }
            }
            if (!match)
                continue;
            m_rows[source] = snapshot(cursor);
            m_currentSource = source;
            // LINE# counts the matching detail rows from 1 and goes back to the parent's number
            // afterwards.
            m_line = ++line;
            printBand(*detail, true);
            runDetails(*detail);
            // Nested details leave their own source current, so this one is set again.
            m_currentSource = source;
        }
        m_currentSource = key(parent.dataSource);
        m_line = savedLine;
    }
}

// Feeds the accumulators counting `band` with its current row. COUNT counts every row; the others
// evaluate their first argument and skip nulls, so over rows 3, 5 and null AVG is 4 while COUNT is
// 3.
void Engine::accumulate(const Band &band)
{
    for (auto &entry : m_accumulators) {
        Accumulator &acc = entry.second;
        if (acc.band != &band)
            continue;
        if (acc.node->name == u"COUNT") {
            ++acc.count;
            continue;
        }
        QVariant value;
        try {
            value = Expression::evaluateNode(*acc.node->args.front(), *this);
        } catch (const ReportError &e) {
            failIn(acc.owner ? acc.owner->name : QString(), e.message());
        }
        if (value.isNull() || !value.isValid())
            continue;
        double number = 0;
        // SUM and AVG take only numbers; a value that does not convert fails, naming the owner
        // band.
        if (acc.node->name == u"SUM" || acc.node->name == u"AVG") {
            if (!toNumber(value, &number))
                failIn(acc.owner ? acc.owner->name : QString(),
                       QStringLiteral("%1 of \"%2\", which is not a number")
                           .arg(acc.node->name, displayText(value)));
            acc.sum += number;
        }
        ++acc.count;
        // MIN and MAX compare as numbers, then as date-times, then as display texts.
        auto less = [](const QVariant &a, const QVariant &b) {
            double x = 0;
            double y = 0;
            if (toNumber(a, &x) && toNumber(b, &y))
                return x < y;
            if (isDateTime(a) && isDateTime(b))
                return toDateTime(a) < toDateTime(b);
            return displayText(a) < displayText(b);
        };
        if (!acc.min.isValid() || less(value, acc.min))
            acc.min = value;
        if (!acc.max.isValid() || less(acc.max, value))
            acc.max = value;
    }
}

// Tells whether a row of `band` shows a total it has just fed: one counting this band and owned by
// it or by nobody.
bool Engine::showsOwnTotals(const Band &band) const
{
    for (const auto &entry : m_accumulators)
        if (entry.second.band == &band && (entry.second.owner == &band || !entry.second.owner))
            return true;
    return false;
}

// Clears the totals owned by `band` right after it prints, so the next group or page starts from
// zero.
void Engine::resetOwned(const Band &band)
{
    for (auto &entry : m_accumulators)
        if (entry.second.owner == &band)
            entry.second.reset();
}

// Prints a band at m_y, first starting a new page when it does not fit and the body already holds
// something. A data row feeds its accumulators after its page is chosen and before it is placed;
// the band then resets its owned totals and may ask for a break after itself.
void Engine::printBand(const Band &band, bool dataRow)
{
    if (m_pendingBreak) {
        m_pendingBreak = false;
        newPage();
    }
    std::vector<Primitive> items;
    qreal height = layoutBand(band, &items);
    if (m_y + height > freeBottom() + 0.001 && m_y > m_bodyTop + 0.001) {
        newPage();
        // A non-data band is laid out again on the new page so values such as PAGE# match where it
        // lands.
        if (!dataRow) {
            items.clear();
            height = layoutBand(band, &items);
        }
    }
    if (dataRow) {
        accumulate(band);
        // Running totals of this band show the row just counted: lay it out again.
        if (showsOwnTotals(band)) {
            items.clear();
            height = layoutBand(band, &items);
        }
    }
    placeAt(items, m_content.left(), m_y);
    m_y += height;
    resetOwned(band);
    if (band.pageBreakAfter)
        m_pendingBreak = true;
}

// Moves band-relative primitives to page coordinates and hands them to the current page; bar codes
// move each bar too, and `items` is left holding moved-from entries.
void Engine::placeAt(std::vector<Primitive> &items, qreal x, qreal y)
{
    const QPointF offset(x, y);
    for (Primitive &item : items) {
        std::visit(
            [&](auto &p) {
                using T = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<T, LineItem>) {
                    p.from += offset;
                    p.to += offset;
                } else if constexpr (std::is_same_v<T, BarcodeItem>) {
                    p.rect.translate(offset);
                    for (QRectF &bar : p.bars)
                        bar.translate(offset);
                } else {
                    p.rect.translate(offset);
                }
            },
            item);
        m_page->items.push_back(std::move(item));
    }
}

// Builds a TextMeasure once per font key and reuses it.
const TextMeasure &Engine::measureFor(const FontStyle &font)
{
    const QString k = TextMeasure::key(font);
    auto it = m_measures.find(k);
    if (it == m_measures.end())
        it = m_measures.emplace(k, TextMeasure(font)).first;
    return it->second;
}

// Joins literal pieces with the display texts of evaluated expressions, formatted by the object's
// display format; an error is reported against the object.
QString Engine::evaluateText(const ReportObject &obj)
{
    const CompiledObject &compiled = m_objects.at(&obj);
    QString out;
    for (const TextTemplate::Piece &piece : compiled.text.pieces()) {
        if (piece.expression.isEmpty()) {
            out += piece.literal;
            continue;
        }
        try {
            out += displayText(piece.expression.evaluate(*this), obj.format);
        } catch (const ReportError &e) {
            failIn(obj.name, e.message());
        }
    }
    return out;
}

// Lays out the objects of `band` from its top-left corner and returns its height. A first loop
// evaluates texts, runs the beforePrint hook, which may change a memo's text, font, colour and
// fill, wraps memo lines and grows stretching objects; a second emits primitives in drawing order:
// fill, content, frame.
qreal Engine::layoutBand(const Band &band, std::vector<Primitive> *out)
{
    struct Placed
    {
        const ReportObject *obj;
        QRectF rect;
        QStringList lines;
        qreal lineHeight = 0;
        qreal ascent = 0;
        QString data;
        FontStyle font;
        QColor color;
        QColor fill;
    };
    std::vector<Placed> placed;
    qreal height = band.height;
    for (const ReportObject &obj : band.objects) {
        Placed p{&obj, obj.rect, {}, 0, 0, {}, obj.font, obj.color, obj.fill};
        if (obj.kind == ObjectKind::Memo) {
            QString text = evaluateText(obj);
            if (m_beforePrint) {
                BeforePrint hook{obj, band, m_line, text, obj.font, obj.color, obj.fill};
                try {
                    m_beforePrint(hook);
                } catch (const ReportError &e) {
                    failIn(obj.name, e.message());
                }
                text = hook.text;
                p.font = hook.font;
                p.color = hook.color;
                p.fill = hook.fill;
            }
            const TextMeasure &measure = measureFor(p.font);
            // Lines wrap within the rect width less padding on both sides; an empty text has no
            // lines.
            p.lines = text.isEmpty() ? QStringList()
                                     : measure.wrap(text, obj.rect.width() - 2 * obj.padding,
                                                    obj.wordWrap, obj.elideLongWords);
            p.lineHeight = measure.lineHeight();
            p.ascent = measure.ascent();
            // Example: 3 lines of 12 points with padding 2 need 40 points, so a stretching memo 20
            // points high grows to 40.
            const qreal needed = p.lines.size() * p.lineHeight + 2 * obj.padding;
            if (obj.stretch && needed > p.rect.height())
                p.rect.setHeight(needed);
        } else if (obj.kind == ObjectKind::BarCode) {
            p.data = evaluateText(obj);
        }
        // A stretching band grows to the lowest object bottom: with height 30 and an object from y
        // 10 grown to 40 points, the band becomes 50.
        if (band.stretch)
            height = std::max(height, p.rect.bottom());
        placed.push_back(std::move(p));
    }
    for (const Placed &p : placed) {
        const ReportObject &obj = *p.obj;
        const QRectF r = p.rect;
        const bool framed = obj.kind == ObjectKind::Memo || obj.kind == ObjectKind::BarCode ||
                            obj.kind == ObjectKind::Picture;
        // The fill goes first so the content and frame draw over it.
        if (framed && p.fill.isValid())
            out->push_back(RectItem{r, p.fill, QColor(), 0, 0});
        switch (obj.kind) {
        case ObjectKind::Memo: {
            // An empty memo stays in the document as a text without lines: exports that
            // give every object a field need it.
            TextItem t;
            t.object = obj.name;
            t.rect = r;
            t.padding = obj.padding;
            t.lines = p.lines;
            t.font = p.font;
            t.color = p.color;
            t.hAlign = obj.hAlign;
            t.vAlign = obj.vAlign;
            t.lineHeight = p.lineHeight;
            t.ascent = p.ascent;
            out->push_back(std::move(t));
            break;
        }
        case ObjectKind::Line:
            // A line runs from the top-left to the bottom-right corner of its rectangle.
            out->push_back(LineItem{r.topLeft(), r.bottomRight(), obj.lineWidth, obj.color});
            break;
        case ObjectKind::Rect:
            out->push_back(RectItem{r, obj.fill, obj.color, obj.lineWidth, 0});
            break;
        case ObjectKind::RoundRect:
            out->push_back(RectItem{r, obj.fill, obj.color, obj.lineWidth, obj.radius});
            break;
        case ObjectKind::Picture: {
            QImage image = m_objects.at(&obj).picture;
            // Without a file the picture comes from bytes returned by its text when that text is a
            // single expression; any other value leaves no image, and bytes that do not decode
            // fail the report.
            if (obj.file.isEmpty()) {
                QVariant value;
                const TextTemplate &t = m_objects.at(&obj).text;
                if (t.pieces().size() == 1 && !t.pieces().front().expression.isEmpty()) {
                    try {
                        value = t.pieces().front().expression.evaluate(*this);
                    } catch (const ReportError &e) {
                        failIn(obj.name, e.message());
                    }
                }
                if (value.typeId() == QMetaType::QByteArray && !value.toByteArray().isEmpty() &&
                    !image.loadFromData(value.toByteArray()))
                    failIn(obj.name, QStringLiteral("the picture data cannot be read"));
            }
            // With no image the content is skipped, but the fill and frame still print.
            if (image.isNull())
                break;
            QRectF target = r;
            // Example: a 200x100 image in a 100x100 rect is scaled to 100x50 and moved down by 25
            // to centre it.
            if (obj.keepAspect) {
                const QSizeF fitted = QSizeF(image.size()).scaled(r.size(), Qt::KeepAspectRatio);
                target = QRectF(r.x() + (r.width() - fitted.width()) / 2,
                                r.y() + (r.height() - fitted.height()) / 2, fitted.width(),
                                fitted.height());
            }
            out->push_back(ImageItem{obj.name, target, image});
            break;
        }
        case ObjectKind::BarCode: {
            // An empty bar code value draws no bars, though its fill and frame still print.
            if (p.data.isEmpty())
                break;
            QRectF barsRect = r.adjusted(obj.padding, obj.padding, -obj.padding, -obj.padding);
            TextItem caption;
            // The caption takes one centred line at the bottom of the padded rect, and the bars
            // end at its top.
            if (obj.showText) {
                const TextMeasure &measure = measureFor(obj.font);
                caption.object = obj.name;
                caption.lines = QStringList{p.data};
                caption.font = obj.font;
                caption.color = obj.color;
                caption.hAlign = HAlign::Center;
                caption.lineHeight = measure.lineHeight();
                caption.ascent = measure.ascent();
                caption.rect = QRectF(barsRect.left(), barsRect.bottom() - caption.lineHeight,
                                      barsRect.width(), caption.lineHeight);
                barsRect.setBottom(caption.rect.top());
            }
            BarcodeItem b;
            b.object = obj.name;
            b.rect = barsRect;
            b.data = p.data;
            b.color = obj.color;
            try {
                b.bars = encodeBarcode(obj.barcodeType, p.data, barsRect);
            } catch (const ReportError &e) {
                failIn(obj.name, e.message());
            }
            out->push_back(std::move(b));
            if (obj.showText)
                out->push_back(std::move(caption));
            break;
        }
        }
        // Frames come last, above the content.
        if (framed && obj.frame.any()) {
            const FrameSpec &f = obj.frame;
            // A full frame is one rectangle; a partial one is drawn side by side as lines.
            if (f.all()) {
                out->push_back(RectItem{r, QColor(), f.color, f.width, 0});
            } else {
                if (f.left)
                    out->push_back(LineItem{r.topLeft(), r.bottomLeft(), f.width, f.color});
                if (f.top)
                    out->push_back(LineItem{r.topLeft(), r.topRight(), f.width, f.color});
                if (f.right)
                    out->push_back(LineItem{r.topRight(), r.bottomRight(), f.width, f.color});
                if (f.bottom)
                    out->push_back(LineItem{r.bottomLeft(), r.bottomRight(), f.width, f.color});
            }
        }
    }
    return height;
}

// Reads a field. With a source named, the source must exist and have the field; without one, the
// current source is tried first, then each source in m_sourceOrder. In each source the stored row
// wins, and a field the cursor has but the row lacks is read live, null at the end of the data.
QVariant Engine::fieldValue(const QString &source, const QString &field)
{
    const QString fieldKey = key(field);
    auto fromSource = [&](const QString &sourceKey, bool *found) -> QVariant {
        DataCursor *cursor = m_sources.value(sourceKey);
        *found = false;
        if (!cursor)
            return {};
        const auto row = m_rows.constFind(sourceKey);
        if (row != m_rows.constEnd() && row->contains(fieldKey)) {
            *found = true;
            return row->value(fieldKey);
        }
        if (cursor->hasField(field)) {
            *found = true;
            return cursor->eof() ? QVariant() : cursor->value(field);
        }
        return {};
    };
    bool found = false;
    if (!source.isEmpty()) {
        if (!m_sources.contains(key(source)))
            throw ReportError(QStringLiteral("Unknown data source \"%1\"").arg(source));
        const QVariant v = fromSource(key(source), &found);
        if (!found)
            throw ReportError(
                QStringLiteral("Unknown field \"%1\" of data source \"%2\"").arg(field, source));
        return v;
    }
    if (!m_currentSource.isEmpty()) {
        const QVariant v = fromSource(m_currentSource, &found);
        if (found)
            return v;
    }
    for (const QString &name : m_sourceOrder) {
        const QVariant v = fromSource(name, &found);
        if (found)
            return v;
    }
    throw ReportError(QStringLiteral("Unknown field \"%1\"").arg(field));
}

// Resolves a bare name: DATE, TIME, PAGE#, TOTALPAGES and LINE# in any case, then a variable, then
// a field of any source; a missing field becomes an unknown-name error.
QVariant Engine::nameValue(const QString &name)
{
    const QString upper = name.toUpper();
    if (upper == u"DATE")
        return m_now.date();
    if (upper == u"TIME")
        return m_now.time();
    if (upper == u"PAGE#")
        return qlonglong(m_pageNo);
    if (upper == u"TOTALPAGES")
        return qlonglong(m_totalPages);
    if (upper == u"LINE#")
        return qlonglong(m_line);
    const auto var = m_variables.find(key(name));
    if (var != m_variables.end()) {
        // Example: a variable A whose expression reads B, where B reads A, throws on the second
        // visit to A.
        if (m_variableStack.contains(key(name)))
            throw ReportError(QStringLiteral("The variable \"%1\" refers to itself").arg(name));
        m_variableStack.append(key(name));
        QVariant value;
        try {
            value = var->second.evaluate(*this);
        } catch (...) {
            m_variableStack.removeLast();
            throw;
        }
        m_variableStack.removeLast();
        return value;
    }
    try {
        return fieldValue(QString(), name);
    } catch (const ReportError &) {
        throw ReportError(QStringLiteral("Unknown name \"%1\"").arg(name));
    }
}

// Returns the current value of the accumulator built for this exact node, refusing a node with
// none. AVG is null before any value, and any name other than COUNT, SUM, AVG or MIN returns the
// maximum.
QVariant Engine::aggregateValue(const ExprNode &node)
{
    const auto it = m_accumulators.find(&node);
    if (it == m_accumulators.end())
        throw ReportError(QStringLiteral("%1 cannot be used here").arg(node.name));
    const Accumulator &acc = it->second;
    if (node.name == u"COUNT")
        return acc.count;
    if (node.name == u"SUM")
        return acc.sum;
    if (node.name == u"AVG")
        return acc.count ? QVariant(acc.sum / double(acc.count)) : QVariant();
    if (node.name == u"MIN")
        return acc.min;
    return acc.max;
}

} // namespace

// Runs the layout over the given sources; `now` supplies DATE and TIME, and `beforePrint` may
// change each memo before it is measured.
Document paginate(const Layout &layout, const QHash<QString, DataCursor *> &sources,
                  const QStringList &sourceOrder, const QString &title, const QDateTime &now,
                  const std::function<void(BeforePrint &)> &beforePrint)
{
    Engine engine(layout, sources, sourceOrder, title, now, beforePrint);
    return engine.run();
}

} // namespace report
