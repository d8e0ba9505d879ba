#include "frame/frmeditgrid.h"

#include "frame/appuser.h"
#include "frame/controls/slidepanel.h"
#include "frame/controls/speedbutton.h"
#include "frame/dmmain.h"
#include "frame/frmeditdata.h"
#include "frame/frmeditmessages.h"
#include "frame/ucl/datasets.h"
#include "frame/ucl/debuglog.h"
#include "frame/ucl/widgets.h"
#include "platform/data/datasource.h"
#include "platform/data/dbgrid.h"
#include "platform/data/navigator.h"
#include "platform/net/clientsocket.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

Q_LOGGING_CATEGORY(lcEditGrid, "fendrake.frame.editgrid", QtWarningMsg)

namespace {

TfrmEditGrid::PrintHandler &printHandler()
{
    static TfrmEditGrid::PrintHandler handler;
    return handler;
}

void sendWhyString(const QString &text)
{
    TdmMain *dm = dmMain();
    if (!dm)
        return;
    try {
        dm->SendWhyString(text);
    } catch (const std::exception &e) {
        qCWarning(lcEditGrid) << "change reason not sent:" << e.what();
    }
}

bool editing(const net::Dataset *ds)
{
    return ds &&
           (ds->state() == net::Dataset::State::Edit || ds->state() == net::Dataset::State::Insert);
}

} // namespace

// --- The dialog --------------------------------------------------------------------------

TfrmEditGrid::TfrmEditGrid(QWidget *parent) : QDialog(parent)
{
    buildUi();
    TfrmEditGrid::AddDefaultFilters();
}

TfrmEditGrid::~TfrmEditGrid() = default;

void TfrmEditGrid::buildUi()
{
    setObjectName(QStringLiteral("frmEditGrid"));
    setWindowTitle(QStringLiteral("frmEditGrid"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    resize(640, 420);

    adsMaster = new net::Dataset(this);
    adsMaster->setObjectName(QStringLiteral("adsMaster"));
    adsTemp = new net::Dataset(this);
    adsTemp->setObjectName(QStringLiteral("adsTemp"));
    if (TdmMain *dm = dmMain()) {
        adsMaster->setTransport(dm->AstaClient);
        adsTemp->setTransport(dm->AstaClient);
    }
    dsMaster = new data::DataSource(adsMaster, this);
    dsMaster->setObjectName(QStringLiteral("dsMaster"));
    ActionList = new QObject(this);
    ActionList->setObjectName(QStringLiteral("ActionList"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto *top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(4, 4, 4, 4);
    cmbFilter = new QComboBox(pnlTop);
    cmbFilter->setObjectName(QStringLiteral("cmbFilter"));
    cmbFilter->setEditable(false);
    cmbFilter->setMinimumWidth(150);
    dbNavigator = new data::DBNavigator(pnlTop);
    dbNavigator->setObjectName(QStringLiteral("dbNavigator"));
    dbNavigator->setDataSource(dsMaster);
    dbNavigator->confirmDelete = [this] {
        return formMessages().confirm(this, windowTitle(), DeleteQuestion());
    };
    btnPrintGrid = new TqvSpeedButton(pnlTop);
    btnPrintGrid->setObjectName(QStringLiteral("btnPrintGrid"));
    btnPrintGrid->setText(QStringLiteral("Print"));
    btnPrintGrid->setToolTip(QStringLiteral("Print the grid"));
    top->addWidget(cmbFilter);
    top->addWidget(dbNavigator);
    top->addWidget(btnPrintGrid);
    top->addStretch(1);
    column->addWidget(pnlTop);

    pnlCenter = new QWidget(this);
    pnlCenter->setObjectName(QStringLiteral("pnlCenter"));
    auto *center = new QVBoxLayout(pnlCenter);
    center->setContentsMargins(0, 0, 0, 0);
    center->setSpacing(0);
    lblReadOnly = new QLabel(pnlCenter);
    lblReadOnly->setObjectName(QStringLiteral("lblReadOnly"));
    lblReadOnly->setWordWrap(true);
    lblReadOnly->setContentsMargins(6, 4, 6, 4);
    lblReadOnly->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblReadOnly->hide();
    center->addWidget(lblReadOnly);
    Grid = new data::DBGrid(pnlCenter);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setDataSource(dsMaster);
    // Rows are changed through the edit panel or the edit dialog, never in the cells.
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setWordWrap(true);
    Grid->setTitleSort(&SortList);
    center->addWidget(Grid, 1);
    // The descendant's edit controls, in a panel the user slides up from the bottom.
    auto *slide = new TSlidePanel(pnlCenter);
    slide->setObjectName(QStringLiteral("pnlEdit"));
    slide->setAlign(TSlidePanel::alBottom);
    slide->setHandlePosition(TSlidePanel::hpTop);
    slide->setSlideType(TSlidePanel::stFull);
    slide->setMinSize(6);
    pnlEdit = slide;
    center->addWidget(pnlEdit);
    column->addWidget(pnlCenter, 1);

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto *bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(4, 4, 9, 4);
    bottom->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("Ok"), pnlBottom);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    bottom->addWidget(btnOk);
    column->addWidget(pnlBottom);

    m_reasonHint = new TReasonHint(this);
    for (QWidget *panel : {pnlTop, pnlCenter, pnlBottom, Grid->viewport()})
        m_reasonHint->watch(panel);

    connect(cmbFilter, &QComboBox::activated, this, &TfrmEditGrid::cmbFilterChange);
    connect(btnOk, &QPushButton::clicked, this, &TfrmEditGrid::btnOkClick);
    connect(btnPrintGrid, &QToolButton::clicked, this, &TfrmEditGrid::btnPrintGridClick);
    connect(Grid, &QAbstractItemView::doubleClicked, this, &TfrmEditGrid::GridDblClick);
    connect(dsMaster, &data::DataSource::errorOccurred, this, &TfrmEditGrid::ReportError);
    // The navigator's Cancel goes through CancelMaster (see there); its Insert runs the
    // edit dialog when there is one, so no row is inserted in the grid meanwhile.
    QToolButton *cancel = dbNavigator->button(data::DBNavigator::Cancel);
    disconnect(cancel, &QToolButton::clicked, dbNavigator, nullptr);
    connect(cancel, &QToolButton::clicked, this, [this] {
        CancelMaster();
        dbNavigator->updateButtons();
    });
    // The rows read again come in the order of the statement: the title sort and its
    // colours are dropped with it.
    connect(dbNavigator, &data::DBNavigator::buttonClicked, this,
            [this](data::DBNavigator::Button which) {
                if (which != data::DBNavigator::Refresh || SortList.isEmpty())
                    return;
                SortList.clear();
                if (auto *model = Grid->datasetModel())
                    emit model->headerDataChanged(Qt::Horizontal, 0, model->columnCount() - 1);
            });
    QToolButton *insert = dbNavigator->button(data::DBNavigator::Insert);
    disconnect(insert, &QToolButton::clicked, dbNavigator, nullptr);
    connect(insert, &QToolButton::clicked, this, &TfrmEditGrid::dbNavigatorInsertClick);
}

void TfrmEditGrid::CancelMaster()
{
    if (!editing(adsMaster))
        return;
    // While a new row is taken away the grid moves its current row, and a move with a
    // changed row would post the very row being cancelled; the views are told afterwards.
    adsMaster->disableControls();
    adsMaster->cancel();
    adsMaster->enableControls();
}

void TfrmEditGrid::SetRowsReadOnly(const QString &note)
{
    const bool readOnly = !note.isEmpty();
    CancelMaster();
    adsMaster->setReadOnly(readOnly);
    // The panel's controls keep their own states for when the rows may be changed again.
    pnlEdit->setEnabled(!readOnly);
    lblReadOnly->setText(note);
    lblReadOnly->setVisible(readOnly);
    dbNavigator->updateButtons();
}

bool TfrmEditGrid::RowsReadOnly() const
{
    return adsMaster->isReadOnly();
}

bool TfrmEditGrid::RefetchRowById(net::Dataset &dataset, const QVariant &id)
{
    QString select = dataset.sql();
    const qsizetype where = select.toLower().indexOf(QLatin1String("where"));
    if (where >= 0)
        select.truncate(where);
    net::Params params;
    params.setValue(QStringLiteral("id"), id, net::FieldType::Integer);
    return dataset.refetchRow(select + QStringLiteral("where id = :id"), params);
}

void TfrmEditGrid::AddDefaultFilters()
{
    AddFilter(QStringLiteral("All"), QString());
}

void TfrmEditGrid::AddFilter(const QString &name, const QString &condition)
{
    FilterNames.append(name);
    FilterWheres.append(condition);
    cmbFilter->addItem(name);
}

void TfrmEditGrid::ResetFilters()
{
    FilterNames.clear();
    FilterWheres.clear();
    cmbFilter->clear();
    AddDefaultFilters();
}

QString TfrmEditGrid::GetTitle(const QString &title) const
{
    return title.isEmpty() ? windowTitle() : title;
}

void TfrmEditGrid::BeforeFirstShow()
{
    FirstShow = false;
    ReopenOnShow = !KeepRowsOnShow;
}

void TfrmEditGrid::Execute(int id)
{
    ucl::DebugLog(DebugLine());
    RecordID = id;
    // The reason in force is kept once per run: a window that ran meanwhile (the edit
    // dialog, a message box) must not make this dialog's caption the reason to restore.
    const TChangeReasonScope reason(windowTitle());
    KeptWhyString = reason.kept();
    // The rows are read before the dialog shows: reading waits for the server in an event
    // loop of its own, which must not run inside Qt's show code.
    FormShow();
    // The columns as the rows read need them: none cut at the window's right edge.
    ucl::FitTableColumns(this, Grid);
    m_executing = true;
    try {
        exec();
    } catch (...) {
        m_executing = false;
        throw;
    }
    m_executing = false;
    // A row left half-edited by closing the window is not written.
    CancelMaster();
}

void TfrmEditGrid::FormShow()
{
    if (RecordID != -1 && adsMaster->hasParam(u"id"))
        adsMaster->setParam(QStringLiteral("id"), RecordID, net::FieldType::Integer);
    if (LocalFilter && ReopenOnShow)
        ucl::ReopenDataSet(adsMaster);
    ApplyFilter(0);
    // Printing needs the grid printer of the report layer.
    btnPrintGrid->setEnabled(HasPrintHandler());
    if (FirstShow)
        BeforeFirstShow();
}

void TfrmEditGrid::ApplyFilter(int index)
{
    {
        const QSignalBlocker block(cmbFilter);
        cmbFilter->setCurrentIndex(index);
    }
    cmbFilterChange();
}

void TfrmEditGrid::cmbFilterChange()
{
    const int index = cmbFilter->currentIndex();
    const QString condition = FilterWheres.value(index);
    ucl::WaitCursor wait;
    try {
        if (LocalFilter) {
            adsMaster->setFilter(condition);
            adsMaster->setFiltered(!condition.isEmpty());
        } else {
            // The conditions are the program's own list, never the user's text.
            adsMaster->setMacro(QStringLiteral("filter"),
                                condition.isEmpty() ? QStringLiteral("1=1") : condition);
            adsMaster->close();
            adsMaster->open();
        }
    } catch (const net::Error &e) {
        // The first show passes the error of reading the rows to the caller.
        if (!isVisible())
            throw;
        ReportError(e.text());
    }
}

void TfrmEditGrid::btnOkClick()
{
    if (editing(adsMaster)) {
        try {
            adsMaster->post();
        } catch (const net::Abort &) {
            return;
        } catch (const net::Error &e) {
            ReportError(e.text());
            return;
        }
    }
    done(QDialog::Accepted);
}

void TfrmEditGrid::btnPrintGridClick()
{
    const QString title = GetTitle(QString());
    const QString footer = qvUser().UserName;
    if (!printHandler()) {
        qCWarning(lcEditGrid) << "no grid printer installed";
        return;
    }
    printHandler()(*this, title, footer);
}

void TfrmEditGrid::SetPrintHandler(PrintHandler handler)
{
    printHandler() = std::move(handler);
}

bool TfrmEditGrid::HasPrintHandler()
{
    return bool(printHandler());
}

void TfrmEditGrid::GridDblClick()
{
    if (EditDialog)
        EditRecord();
}

void TfrmEditGrid::dbNavigatorInsertClick()
{
    if (EditDialog)
        AddRecord();
    else
        dbNavigator->trigger(data::DBNavigator::Insert);
    dbNavigator->updateButtons();
}

void TfrmEditGrid::ReopenKeepingRow(const QVariant &key)
{
    ucl::WaitCursor wait;
    ucl::ReopenDataSet(adsMaster);
    SortList.apply(*adsMaster);
    const QString keyField = adsMaster->keyFields().value(0);
    if (!keyField.isEmpty() && key.isValid())
        adsMaster->locate(keyField, key);
}

bool TfrmEditGrid::AddRecord()
{
    if (!EditDialog)
        return false;
    const ChildRun child(*this);
    try {
        // A row changed in the edit panel is kept before the rows are read again.
        if (editing(adsMaster))
            adsMaster->post();
        if (EditDialog->Execute(QVariant(), true) != TfrmEditBase::mrOk)
            return false;
        ReopenKeepingRow(EditDialog->Key);
    } catch (const net::Abort &) {
        return false;
    } catch (const net::Error &e) {
        ReportError(e.text());
        return false;
    }
    return true;
}

bool TfrmEditGrid::EditRecord()
{
    if (!EditDialog || !adsMaster->isActive() || adsMaster->isEmpty())
        return false;
    const QString keyField = adsMaster->keyFields().value(0);
    if (keyField.isEmpty())
        return false;
    const ChildRun child(*this);
    try {
        if (editing(adsMaster))
            adsMaster->post();
        const QVariant key = adsMaster->fieldByName(keyField).value();
        if (EditDialog->Execute(key, false) != TfrmEditBase::mrOk)
            return false;
        ReopenKeepingRow(key);
    } catch (const net::Abort &) {
        return false;
    } catch (const net::Error &e) {
        ReportError(e.text());
        return false;
    }
    return true;
}

bool TfrmEditGrid::DeleteRecord(const QString &question)
{
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return false;
    if (!formMessages().confirm(this, windowTitle(), question))
        return false;
    try {
        adsMaster->deleteRecord();
    } catch (const net::Abort &) {
        return false;
    } catch (const net::Error &e) {
        ReportError(e.text());
        return false;
    }
    return true;
}

void TfrmEditGrid::ReportError(const QString &text)
{
    qCWarning(lcEditGrid) << windowTitle() << text;
    formMessages().error(this, windowTitle(), text);
}

void TfrmEditGrid::FormActivate()
{
    m_reasonHint->reset();
    // A window that ran in between may have left its own reason in force.
    // An activation that Qt delivers late, while the edit dialog is opening, must not
    // replace the reason that dialog has just reported.
    TdmMain *dm = dmMain();
    if (m_executing && m_childRuns == 0 && dm && dm->LastWhyString != windowTitle())
        sendWhyString(windowTitle());
}

void TfrmEditGrid::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}
