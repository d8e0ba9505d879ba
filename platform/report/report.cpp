/*
 * Implements Report and CompositeReport. Data sources sit in a hash keyed by case-folded name,
 * next to a list that keeps the order in which names were first registered. Variables and memo
 * texts edit the held layout in place. prepare() checks that every registered source has a cursor,
 * then hands the layout, sources, order, title, time and hook to paginate. CompositeReport
 * prepares each added report in turn and moves its pages into one document.
 */
#include "platform/report/report.h"

#include "platform/report/expression.h"
#include "platform/report/logging.h"
#include "platform/report/paginator.h"
#include "platform/report/reporterror.h"

namespace report {

namespace {

// Folding with toLower makes "Orders" and "ORDERS" the same source.
QString key(const QString &name)
{
    return name.toLower();
}

} // namespace

Report::Report(Layout layout) : m_layout(std::move(layout)) {}

void Report::setLayout(Layout layout)
{
    m_layout = std::move(layout);
}

void Report::loadFile(const QString &path)
{
    setLayout(Layout::loadFile(path));
}

void Report::setDataSource(const QString &name, DataCursor *cursor)
{
    const QString k = key(name);
    // A name that is already registered keeps its first place in the order; only its cursor is
    // replaced.
    if (!m_sources.contains(k))
        m_sourceOrder.append(k);
    m_sources.insert(k, cursor);
}

void Report::clearDataSources()
{
    m_sources.clear();
    m_sourceOrder.clear();
}

void Report::setVariable(const QString &name, const QString &expression)
{
    try {
        // The expression is parsed only to check it. The unparsed text is what gets stored, and
        // the layout stays untouched when parsing throws.
        parseVariableExpression(expression);
    } catch (const ReportError &e) {
        throw ReportError(
            QStringLiteral("The report variable \"%1\" cannot be set: %2").arg(name, e.message()));
    }
    // Matching ignores case, so setting "Total" after "TOTAL" replaces the expression but keeps
    // the first spelling of the name.
    for (Variable &v : m_layout.variables) {
        if (v.name.compare(name, Qt::CaseInsensitive) == 0) {
            v.expression = expression;
            return;
        }
    }
    m_layout.variables.push_back({name, expression});
}

QString Report::variable(const QString &name) const
{
    for (const Variable &v : m_layout.variables)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0)
            return v.expression;
    // An unknown name gives an empty string.
    return {};
}

bool Report::setMemoText(const QString &name, const QString &text, bool literal)
{
    ReportObject *obj = m_layout.findObject(name);
    if (!obj)
        return false;
    if (obj->kind != ObjectKind::Memo)
        throw ReportError(
            QStringLiteral("The object \"%1\" of the report is not a memo").arg(name));
    obj->text = text;
    obj->expressions = !literal;
    return true;
}

Document Report::prepare()
{
    // A fixed m_now makes [DATE] and [TIME] the same on every run.
    const QDateTime now = m_now.isValid() ? m_now : QDateTime::currentDateTime();
    // A null cursor throws before any page is built; the message shows the case-folded key, not
    // the caller's spelling.
    for (const QString &name : std::as_const(m_sourceOrder))
        if (!m_sources.value(name))
            throw ReportError(QStringLiteral("The data source \"%1\" is empty").arg(name));
    Document doc = paginate(m_layout, m_sources, m_sourceOrder, title(), now, m_beforePrint);
    qCDebug(lcEngine) << "prepared" << title() << doc.pageCount() << "pages";
    return doc;
}

Document CompositeReport::prepare()
{
    Document doc;
    doc.title = m_title;
    for (Report *report : m_reports) {
        Document part = report->prepare();
        // Without a title of its own, the composite takes the first non-empty title of its parts,
        // in order.
        if (doc.title.isEmpty())
            doc.title = part.title;
        // Pages are moved out of the part, which is dropped at the end of the iteration.
        for (Page &page : part.pages)
            doc.pages.push_back(std::move(page));
    }
    return doc;
}

} // namespace report
