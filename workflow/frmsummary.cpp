/*
 * Draws a bar chart of how many vehicles sit in each workflow stage and how many of them are
 * stale. SummarySql builds one aggregate select per entry of kStages, joined by Union, and the
 * constructor binds that text to a read-only dataset whose limit and DomainID parameters start out
 * null. The window does nothing until FormActivate, after login, sets the Generate button's Tag to
 * 1. btnGenerateClick then runs generate, which copies the limits from the data module's network
 * row, reopens the dataset, refills both bar sets and the category axis, and rescales the value
 * axis.
 */
#include "workflow/frmsummary.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "frame/frmmainbase.h"
#include "frame/ucl/datasets.h"
#include "frame/ucl/widgets.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "platform/net/transport.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// One stage of the summary: its sub-select of the union.
struct Stage
{
    // Text that SummarySql turns into an integer, so "05" becomes 5 and "100" becomes 100; the
    // union is sorted on that number.
    const char *pos;
    const char *desc;
    const char *view;
    // A bind name without its colon; it must also appear in kLimits so that the constructor
    // declares it and generate fills it.
    const char *staleParam;
    const char *condition; // further condition of the title stages; empty for the others
};

// In the order of the statement's text; the rows come sorted by Pos.
constexpr Stage kStages[] = {
    {"01", "New", "VW_NW_NEW_ASSIGNMENT", "New_Stale", ""},
    {"100", "Active", "VW_NW_ACTIVE", "Active_Stale", ""},
    {"05", "Needs Pickup", "VW_NW_NEEDS_PICKUP", "NeedsPickup_Stale", ""},
    {"30", "Awaiting Original Title", "VW_NW_TITLES", "Orig_Titles_Stale",
     "(TITLE_VENDOR_RECEIVED_DATE Is Null)"},
    {"40", "Awaiting Final Title", "VW_NW_TITLES", "Final_Titles_Stale",
     "(TITLE_STATE_SENT_DATE Is Not Null) and (TITLE_STATE_RECEIVED_DATE Is Null)"},
};

// Query parameter and the network column its limit comes from.
struct Limit
{
    // Must equal the staleParam of a stage, or that stage's bind variable is never set.
    const char *param;
    const char *column;
};
// Holds all five staleParam names of kStages, one entry each; both title stages read VW_NW_TITLES
// but keep separate limits.
constexpr Limit kLimits[] = {
    {"New_Stale", "STALE_NEW_ASSIGNMENT"},
    {"Active_Stale", "STALE_ACTIVE"},
    {"NeedsPickup_Stale", "STALE_NEEDS_PICKUP"},
    {"Orig_Titles_Stale", "STALE_AWAITING_ORIG_TITLE"},
    {"Final_Titles_Stale", "STALE_AWAITING_FINAL_TITLE"},
};

// The tables hold plain ASCII literals, read here as Latin-1.
QString latin(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

QString SummarySql()
{
    // The outer select wraps the union in parentheses so that Order by applies to the whole union.
    QStringList lines{QStringLiteral("Select Pos, sDesc, Ttl, Stale from"), QStringLiteral("(")};
    // Cleared after the first select, so n stages give n-1 Union lines.
    bool first = true;
    // Each stage gives one row. Ttl counts every row of its view for the network. Stale counts a
    // row only when Sign(Age-limit) is 1: age 12 against limit 10 counts, age 10 does not, because
    // Decode yields Null and Count skips nulls. With a null limit every difference is null, so
    // Stale is 0. A DomainID of 0 matches every network.
    for (const Stage &s : kStages) {
        if (!first)
            lines << QStringLiteral("Union");
        first = false;
        // The constants are typed so that the union's Pos sorts as a number.
        QString select =
            QStringLiteral("(Select %1 as Pos, '%2' as sDesc, Count(1) as Ttl, "
                           "Count(Decode(Sign(Age-:%3),1,1,Null)) As Stale from %4 "
                           "Where (Network_ID = :DomainID or Origin_Network_ID = :DomainID  "
                           "or :DomainID = 0)")
                .arg(latin(s.pos).toInt())
                .arg(latin(s.desc), latin(s.staleParam), latin(s.view));
        // Only the title stages add a date condition, after the network filter and inside the same
        // parentheses.
        if (*s.condition)
            select += QStringLiteral(" and ") + latin(s.condition);
        lines << select + QStringLiteral(")");
    }
    // PostgreSQL 15 wants a name for the union it counts from.
    lines << QStringLiteral(") Stages Order by Pos");
    // With five stages the text has 2 + 5 + 4 + 1 lines, joined by CR LF.
    return lines.join(QStringLiteral("\r\n"));
}

// Reads no data: the statement only runs when Generate is clicked.
TfrmSummary::TfrmSummary(QWidget *parent) : TfrmMDIChildData(parent)
{
    setObjectName(QStringLiteral("frmSummary"));
    setWindowTitle(QStringLiteral("Summary"));

    adsSummary = new net::Dataset(this);
    adsSummary->setObjectName(QStringLiteral("adsSummary"));
    // Shares the transport of the base's master dataset, so the summary runs over the same
    // connection.
    adsSummary->setTransport(adsMaster->transport());
    adsSummary->setReadOnly(true);
    adsSummary->setSql(SummarySql());
    // Declares every limit as a null integer, so all bind variables of the statement exist before
    // generate assigns them.
    for (const Limit &l : kLimits)
        adsSummary->setParam(latin(l.param), QVariant(), net::FieldType::Integer);
    adsSummary->setParam(QStringLiteral("DomainID"), QVariant(), net::FieldType::Integer);

    // The widgets come last; buildUi does not use the dataset.
    buildUi();
}

TfrmSummary::~TfrmSummary() = default;

void TfrmSummary::buildUi()
{
    // The window shows a chart, not a list: the list base's grid and repeat buttons stay
    // hidden.
    gridMain->hide();
    pnlTopRight->hide();

    // The Generate button goes in the top panel left free by the hidden repeat buttons.
    auto *top = new QHBoxLayout(pnlTopInside);
    top->setContentsMargins(4, 2, 4, 2);
    btnGenerate = new QPushButton(QStringLiteral("Generate"), pnlTopInside);
    btnGenerate->setObjectName(QStringLiteral("btnGenerate"));
    btnGenerate->setFlat(true);
    // Tag 0 is the not-ready state that Ready reports; only FormActivate raises it to 1.
    btnGenerate->setProperty("Tag", 0);
    connect(btnGenerate, &QPushButton::clicked, this, &TfrmSummary::btnGenerateClick);
    top->addWidget(btnGenerate);
    top->addStretch(1);

    pgTabs = new QTabWidget(pnlClient);
    pgTabs->setObjectName(QStringLiteral("pgTabs"));
    tshPipeline = new QWidget(pgTabs);
    tshPipeline->setObjectName(QStringLiteral("tshPipeline"));
    pgTabs->addTab(tshPipeline, QStringLiteral("Pipeline"));
    pnlClient->layout()->addWidget(pgTabs);

    auto *chart = new QChart;
    chart->setTitle(ChartTitle());
    chart->legend()->setAlignment(Qt::AlignBottom);
    // Both sets go into one QBarSeries, so each stage category gets a total bar and a stale bar
    // side by side.
    Series1 = new QBarSet(QStringLiteral("Vehicles"));
    Series1->setObjectName(QStringLiteral("Series1"));
    Series1->setColor(Qt::green); // lime
    Series2 = new QBarSet(QStringLiteral("Stale Vehicles"));
    Series2->setObjectName(QStringLiteral("Series2"));
    Series2->setColor(Qt::blue);
    auto *series = new QBarSeries;
    series->append(Series1);
    series->append(Series2);
    // Each bar shows its count above its end.
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    chart->addSeries(series);
    // Stays empty until generate fills it with the rows' sDesc values.
    axisBottom = new QBarCategoryAxis;
    axisBottom->setObjectName(QStringLiteral("axisBottom"));
    chart->addAxis(axisBottom, Qt::AlignBottom);
    series->attachAxis(axisBottom);
    axisLeft = new QValueAxis;
    axisLeft->setObjectName(QStringLiteral("axisLeft"));
    axisLeft->setLabelFormat(QStringLiteral("%d"));
    // Ticks are anchored at 0 and spaced 100 apart; the starting range 0 to 100 holds until
    // generate widens the top.
    axisLeft->setTickType(QValueAxis::TicksDynamic);
    axisLeft->setTickAnchor(0);
    axisLeft->setTickInterval(100);
    axisLeft->setRange(0, 100);
    chart->addAxis(axisLeft, Qt::AlignLeft);
    series->attachAxis(axisLeft);

    // The view takes ownership of the chart, which is otherwise unparented.
    chartMain = new QChartView(chart, tshPipeline);
    chartMain->setObjectName(QStringLiteral("chartMain"));
    auto *page = new QVBoxLayout(tshPipeline);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(chartMain);
}

int TfrmSummary::Ready() const
{
    // A Tag that was never set converts to 0, the same as not ready.
    return btnGenerate->property("Tag").toInt();
}

void TfrmSummary::FormActivate()
{
    const TdmMain *dm = dmMain();
    // Only the first qualifying activation selects the Pipeline tab; later activations leave the
    // tab and the flag as they are.
    if (dm && dm->LoggedIn && Ready() == 0) {
        pgTabs->setCurrentIndex(0);
        btnGenerate->setProperty("Tag", 1);
    }
}

void TfrmSummary::btnGenerateClick()
{
    // Clicks before the first activation after login are ignored without a message.
    if (Ready() == 0)
        return;
    // Generating is allowed only while the Pipeline page, index 0, is current.
    if (pgTabs->currentIndex() != 0) {
        formMessages().warning(this, windowTitle(), CannotRun());
        return;
    }
    // An Abort ends the run silently; any other transport error is shown through ReportError.
    try {
        generate();
    } catch (const net::Abort &) {
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmSummary::generate()
{
    TdmMain *dm = dmMain();
    // Without a data module the chart stays as it was.
    if (!dm)
        return;
    // The limits of the network row read at login; a limit the row lacks stays null, and
    // no car of that stage counts as stale.
    for (const Limit &l : kLimits) {
        // The field is looked up only while the network query is open; a closed query leaves every
        // limit null.
        const net::Field *field =
            dm->qryNetwork->isActive() ? dm->qryNetwork->findField(latin(l.column)) : nullptr;
        const QVariant limit =
            field && !field->isNull() ? QVariant(field->asInteger()) : QVariant();
        adsSummary->setParam(latin(l.param), limit, net::FieldType::Integer);
    }
    // The user's network becomes :DomainID; 0 would count every network.
    adsSummary->setParam(QStringLiteral("DomainID"), qvUser().NetworkID, net::FieldType::Integer);
    chartMain->chart()->setTitle(ChartTitle());
    // Reopening makes the new parameter values take effect.
    ucl::ReopenDataSet(adsSummary);
    // Both sets are emptied so that a second run replaces the bars instead of adding to them.
    Series1->remove(0, Series1->count());
    Series2->remove(0, Series2->count());
    QStringList categories;
    qreal highest = 0;
    // Rows arrive sorted by the numeric Pos, so the bars run New, Needs Pickup, Awaiting Original
    // Title, Awaiting Final Title, Active (1, 5, 30, 40, 100).
    for (adsSummary->first(); !adsSummary->eof(); adsSummary->next()) {
        const qreal total = qreal(adsSummary->fieldByName(u"TTL").asInteger());
        const qreal stale = qreal(adsSummary->fieldByName(u"STALE").asInteger());
        categories << adsSummary->fieldByName(u"SDESC").asString();
        Series1->append(total);
        Series2->append(stale);
        // Tracks the largest of both sets, since a stale count can never be above its total but
        // either one may set the top.
        highest = std::max({highest, total, stale});
    }
    // For example, a highest bar of 250 gives floor(2.5) + 1 = 3 and a top of 300; exactly 200
    // gives 300; no rows gives 100.
    axisBottom->setCategories(categories);
    // Steps of 100; the top is the next step above the highest bar.
    axisLeft->setRange(0, (std::floor(highest / 100) + 1) * 100);
}

void RegisterSummaryTab(
    const std::function<void(const QString &, std::function<QObject *(QObject *)>)>
        &registerFactory,
    const std::function<TfrmMainBase *()> &mainWindow)
{
    // The factory ignores its QObject argument and creates the window without a parent.
    registerFactory(QStringLiteral("frmSummary"), [mainWindow](QObject *) -> QObject * {
        auto *window = new TfrmSummary;
        // The tab's caption is the window's title: selecting the tab brings the window up.
        if (TfrmMainBase *main = mainWindow ? mainWindow() : nullptr)
            main->AddListWindow(window);
        return window;
    });
}
