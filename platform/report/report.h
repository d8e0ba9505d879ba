#pragma once

// A report: a layout, its data sources, variables and memo texts; prepares a page document.

#include "platform/report/datacursor.h"
#include "platform/report/document.h"
#include "platform/report/layout.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <vector>

namespace report {

// What a hook sees and may change of a memo just before it is laid out.
struct BeforePrint
{
    const ReportObject &object;
    const Band &band;
    int line;     // [LINE#] of the band's current row
    QString text; // the evaluated text
    FontStyle font;
    QColor color;
    QColor fill; // invalid: transparent
};

class Report
{
public:
    Report() = default;
    explicit Report(Layout layout);

    // Replaces the layout; variables and memo texts set before are dropped with it.
    void setLayout(Layout layout);
    void loadFile(const QString &path);
    Layout &layout() { return m_layout; }
    const Layout &layout() const { return m_layout; }

    // The cursor stays owned by the caller and must outlive prepare(). Names ignore case.
    void setDataSource(const QString &name, DataCursor *cursor);
    void clearDataSources();

    // Sets a report variable to an expression (a text value is written in single quotes).
    // Throws ReportError naming the variable when the expression cannot be read.
    void setVariable(const QString &name, const QString &expression);
    QString variable(const QString &name) const;

    // Replaces the text of the memo view `name`; its [expressions] are evaluated unless
    // `literal` is set. Returns false when the layout has no object of that name; throws
    // ReportError when the object is not a memo.
    bool setMemoText(const QString &name, const QString &text, bool literal = false);

    // Title of the prepared document (print job and preview caption); the layout's by default.
    void setTitle(const QString &title) { m_title = title; }
    QString title() const { return m_title.isEmpty() ? m_layout.title : m_title; }

    // The time [DATE], [TIME] and Now() show; the clock at prepare() when not set.
    void setNow(const QDateTime &now) { m_now = now; }

    // Called for every memo as it is printed (also when a band is measured again after a page
    // break); may change its text, font and colours. Errors it throws end the run.
    void setBeforePrint(std::function<void(BeforePrint &)> hook)
    {
        m_beforePrint = std::move(hook);
    }

    // Runs the layout over the data. Throws ReportError naming the report and object.
    Document prepare();

private:
    Layout m_layout;
    QHash<QString, DataCursor *> m_sources;
    QStringList m_sourceOrder;
    QString m_title;
    QDateTime m_now;
    std::function<void(BeforePrint &)> m_beforePrint;
};

// Several reports one after the other in one prepared document.
class CompositeReport
{
public:
    void addReport(Report *report) { m_reports.push_back(report); }
    void clear() { m_reports.clear(); }
    const std::vector<Report *> &reports() const { return m_reports; }
    void setTitle(const QString &title) { m_title = title; }
    QString title() const { return m_title; }

    // Prepares each report in turn; [PAGE#] and [TOTALPAGES] count within each report.
    Document prepare();

private:
    std::vector<Report *> m_reports;
    QString m_title;
};

} // namespace report
