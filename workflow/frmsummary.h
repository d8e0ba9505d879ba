#pragma once

// The Summary tab: a bar chart of how many cars of the user's network stand in each stage
// of the workflow, and how many of them are older than the network's limit for the stage.

#include "frame/frmmdichilddata.h"

#include <QList>
#include <QString>

#include <functional>

class QPushButton;
class QTabWidget;
class TfrmMainBase;

QT_BEGIN_NAMESPACE
class QBarCategoryAxis;
class QBarSet;
class QChart;
class QChartView;
class QValueAxis;
QT_END_NAMESPACE

namespace net {
class Dataset;
}

// The statement of the summary: one row per stage (Pos, sDesc, Ttl, Stale), counted over
// the stage's view for network :DomainID with the stale limits as parameters.
QString SummarySql();

class TfrmSummary : public TfrmMDIChildData
{
    Q_OBJECT
public:
    explicit TfrmSummary(QWidget *parent = nullptr);
    ~TfrmSummary() override;

    static QString CannotRun() { return QStringLiteral("Can not run report."); }
    static QString ChartTitle() { return QStringLiteral("Vehicle Status Breakdown"); }

    // The ready flag: 0 until the first activation after the login, then 1.
    int Ready() const;

    QPushButton *btnGenerate = nullptr;
    QTabWidget *pgTabs = nullptr;
    QWidget *tshPipeline = nullptr;
    QChartView *chartMain = nullptr;
    QBarSet *Series1 = nullptr; // "Vehicles"
    QBarSet *Series2 = nullptr; // "Stale Vehicles"
    QBarCategoryAxis *axisBottom = nullptr;
    QValueAxis *axisLeft = nullptr;
    net::Dataset *adsSummary = nullptr;

public slots:
    // Nothing is read here: the first activation after the login only makes the window
    // ready. The list base's opening is not wanted (the window has no list).
    void FormActivate() override;
    void btnGenerateClick();

private:
    void buildUi();
    void generate();
};

// Registers the factory of "frmSummary", which adds the window to the main window's tabs.
void RegisterSummaryTab(
    const std::function<void(const QString &, std::function<QObject *(QObject *)>)>
        &registerFactory,
    const std::function<TfrmMainBase *()> &mainWindow);
