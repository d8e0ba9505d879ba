/*
 * Lists the invoices of one assignment (the nw_invoice rows whose assignment_id equals the :id
 * parameter) in the edit grid and edits the current one in bound controls. Dataset hooks keep the
 * row rules: before an insert the user chooses the direction, after it INCOMING and the date are
 * filled in, before a post the assignment id is set and an incoming invoice must have a number,
 * and after a post the rows are read again. Every change of row, state or data runs
 * followDirection and actPrintInvoiceUpdate, so the number lock and the print menu always match
 * the current row.
 */
#include "workflow/frmeditinvoices.h"

#include "frame/controls/speedbutton.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "frame/security.h"
#include "frame/ucl/moneytext.h"
#include "frame/ucl/widgets.h"
#include "output/frfassignmentinvoice.h"
#include "output/frfpreview.h"
#include "output/listreports.h"
#include "platform/data/bindings.h"
#include "platform/data/datasource.h"
#include "platform/data/dbdateedit.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "platform/net/transport.h"
#include "workflow/assignment.h"
#include "workflow/autoform.h"
#include "workflow/moneygrids.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

Q_LOGGING_CATEGORY(lcInvoices, "fendrake.workflow.invoices", QtWarningMsg)

namespace {

// Codes stored in INVOICE_TYPE; the constructor's filters use the same numbers, and typeOf returns
// 0, which no member has, when there is no type.
enum InvoiceType : qint64
{
    Credit = 1,
    AdvanceCharges = 2,
    LossOnSale = 3,
    Cancellation = 4,
    Final = 5
};

// The names are in code order, 1 to 5, and are built once on the first call; InvoiceTypeName hands
// them to moneygrid::typeName with the code.
const QStringList &invoiceTypeNames()
{
    static const QStringList names{QStringLiteral("Credit"), QStringLiteral("Advanced Charges"),
                                   QStringLiteral("Loss On Sale"), QStringLiteral("Cancellation"),
                                   QStringLiteral("Final")};
    return names;
}

// The report of an invoice type, and the charges it lists (empty: all of them).
struct InvoiceReport
{
    qint64 type;
    const char *file;
    const char *charges;
};
// One entry per printable type. Credit has no entry, so actPrintInvoiceExecute finds no report for
// a Credit row and returns. Only the advance charges invoice narrows its charges; for the empty
// strings SetWhereCharges is not called.
constexpr InvoiceReport kReports[] = {{AdvanceCharges, "invoiceADV.frf", "qvtype.id = 5"},
                                      {LossOnSale, "invoiceLOS.frf", ""},
                                      {Cancellation, "invoiceCancel.frf", ""},
                                      {Final, "invoiceFinal.frf", ""}};

// Yields 0 when the dataset is closed or empty or the type is null, so every switch on it falls to
// its default case. For example, a new row with no type chosen makes the calculator warn and
// leaves every type item of the print menu disabled.
qint64 typeOf(const net::Dataset &ds)
{
    if (!ds.isActive() || ds.isEmpty())
        return 0;
    const net::Field &type = ds.fieldByName(u"INVOICE_TYPE");
    return type.isNull() ? 0 : type.asInteger();
}

// A null INCOMING counts as not incoming here; followDirection checks for null separately, so such
// a row is treated as neither incoming nor outgoing.
bool isIncoming(const net::Dataset &ds)
{
    const net::Field &incoming = ds.fieldByName(u"INCOMING");
    return !incoming.isNull() && incoming.asInteger() == 1;
}

} // namespace

TfrmEditInvoices *frmEditInvoices()
{
    return AutoFormInstance<TfrmEditInvoices>().data();
}

TfrmEditInvoices *TfrmEditInvoices::CreateAutoForm(QObject *owner)
{
    return CreateOwnedForm<TfrmEditInvoices>(owner);
}

QString TfrmEditInvoices::InvoiceTypeName(qint64 type)
{
    return moneygrid::typeName(invoiceTypeNames(), type);
}

TfrmEditInvoices::TfrmEditInvoices(QWidget *parent) : TfrmEditGrid(parent)
{
    setObjectName(QStringLiteral("frmEditInvoices"));
    setWindowTitle(QStringLiteral("Invoices"));

    // The :id parameter is the assignment and starts null here; adsMasterBeforePost and the amount
    // calculator both use RecordID as that same assignment id.
    adsMaster->setSql(QStringList{
        QStringLiteral("select id, assignment_id, num, amount, date_time, incoming, invoice_type, "
                       "memo"),
        QStringLiteral("from nw_invoice"), QStringLiteral("where assignment_id = :id")});
    adsMaster->setParam(QStringLiteral("id"), QVariant(), net::FieldType::Integer);
    adsMaster->setUpdateTableName(QString::fromLatin1(assignment::INVOICE_TABLE));
    adsMaster->setKeyFields(QStringLiteral("ID"));
    // Calculated text that adsMasterCalcFields fills from INVOICE_TYPE, so the grid shows a type
    // name while the raw code column stays hidden.
    adsMaster->addCalcField(QStringLiteral("INVOICE_TYPE_MEMO"), net::FieldType::Text, 30);
    for (const char *hidden : {"ID", "ASSIGNMENT_ID", "INCOMING", "INVOICE_TYPE", "MEMO"})
        adsMaster->fieldSettings(QString::fromLatin1(hidden)).setVisible(false);
    // Captions and widths of the visible columns; arrangeColumns later puts them in the order NUM,
    // DATE_TIME, AMOUNT, INVOICE_TYPE_MEMO, not the order of this list.
    const moneygrid::Column columns[] = {{"NUM", "Invoice #", 22},
                                         {"AMOUNT", "Amount", 16},
                                         {"DATE_TIME", "Date", 25},
                                         {"INVOICE_TYPE_MEMO", "Invoice Type", 37}};
    moneygrid::setColumns(*adsMaster, columns);
    adsMaster->fieldSettings(QStringLiteral("AMOUNT")).setDisplayFormat(QStringLiteral("0.00"));
    adsMaster->fieldSettings(QStringLiteral("DATE_TIME"))
        .setDisplayFormat(QStringLiteral("mm/dd/yyyy"));

    // The before hooks run before the row changes, so the direction question is answered before
    // adsMasterAfterInsert writes INCOMING from m_outgoing.
    adsMaster->onBeforeInsert = [this](net::Dataset &) { adsMasterBeforeInsert(); };
    adsMaster->onAfterInsert = [this](net::Dataset &) { adsMasterAfterInsert(); };
    adsMaster->onBeforePost = [this](net::Dataset &) { adsMasterBeforePost(); };
    adsMaster->onAfterPost = [this](net::Dataset &) { adsMasterAfterPost(); };
    adsMaster->onCalcFields = [this](net::Dataset &) { adsMasterCalcFields(); };

    // The filters apply to the rows in memory.
    AddFilter(QStringLiteral("Advance Charges"), QStringLiteral("INVOICE_TYPE=2"));
    AddFilter(QStringLiteral("Cancellation"), QStringLiteral("INVOICE_TYPE=4"));
    AddFilter(QStringLiteral("Credit"), QStringLiteral("INVOICE_TYPE=1"));
    AddFilter(QStringLiteral("Loss On Sale"), QStringLiteral("INVOICE_TYPE=3"));
    AddFilter(QStringLiteral("Incoming"), QStringLiteral("INCOMING=1"));
    AddFilter(QStringLiteral("Outgoing"), QStringLiteral("INCOMING=0"));

    // buildUi must run before the connections and the follow() call below, because followDirection
    // and actPrintInvoiceUpdate use txtInvoiceNum and the menu items it creates.
    buildUi();

    // Rows read again (after a post, by Refresh) come with the statement's column order.
    connect(adsMaster, &net::Dataset::dataReset, this, [this] {
        if (adsMaster->isActive())
            arrangeColumns();
    });
    // Both controls depend on the current row, its state and its data, so follow runs on all four
    // dataset signals, and once at the end so the form matches the dataset before any signal
    // arrives.
    const auto follow = [this] {
        actPrintInvoiceUpdate();
        followDirection();
    };
    connect(adsMaster, &net::Dataset::currentChanged, this, follow);
    connect(adsMaster, &net::Dataset::dataReset, this, follow);
    connect(adsMaster, &net::Dataset::rowChanged, this, follow);
    connect(adsMaster, &net::Dataset::stateChanged, this, follow);
    // A field edit refreshes only what depends on that field: INCOMING re-evaluates the number
    // lock and INVOICE_TYPE the print items. Field names are compared case-insensitively, and a
    // null field pointer is ignored.
    connect(adsMaster, &net::Dataset::fieldChanged, this, [this](net::Field *field) {
        if (!field)
            return;
        if (field->name().compare(u"INCOMING", Qt::CaseInsensitive) == 0)
            followDirection();
        else if (field->name().compare(u"INVOICE_TYPE", Qt::CaseInsensitive) == 0)
            actPrintInvoiceUpdate();
    });
    follow();
}

TfrmEditInvoices::~TfrmEditInvoices() = default;

void TfrmEditInvoices::buildUi()
{
    // Every line edit made here is bound to a column of dsMaster through moneygrid::boundLineEdit.
    const auto lineEdit = [this](const char *name, const char *column, int maxLength) {
        return moneygrid::boundLineEdit(pnlEdit, dsMaster, name, column, maxLength);
    };
    txtInvoiceNum = lineEdit("txtInvoiceNum", "NUM", 18);
    dtInvoiceDate = new data::DBDateEdit(pnlEdit);
    dtInvoiceDate->setObjectName(QStringLiteral("dtInvoiceDate"));
    dtInvoiceDate->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
    new data::DateEditBinding(dsMaster, QStringLiteral("DATE_TIME"), dtInvoiceDate);

    // A list to choose from: a typed name could store no type at all.
    cmbInvoiceType = new QComboBox(pnlEdit);
    cmbInvoiceType->setObjectName(QStringLiteral("cmbInvoiceType"));
    cmbInvoiceType->setEditable(false);
    QStringList typeItems;
    QVariantList typeValues;
    // Names and codes are appended in the same order, so the item at index i shows the name of
    // code i and stores that code in INVOICE_TYPE.
    for (const assignment::Code &c : assignment::invoiceTypes()) {
        typeItems << c.name;
        typeValues << c.code;
    }
    new data::ComboBoxBinding(dsMaster, QStringLiteral("INVOICE_TYPE"), cmbInvoiceType, typeItems,
                              typeValues);

    txtAmount = lineEdit("txtAmount", "AMOUNT", 0);
    btnCalcInvoiceAmt = new QPushButton(QStringLiteral("..."), pnlEdit);
    btnCalcInvoiceAmt->setObjectName(QStringLiteral("btnCalcInvoiceAmt"));
    btnCalcInvoiceAmt->setToolTip(QStringLiteral("Calculate Invoice Amount"));
    btnCalcInvoiceAmt->setMaximumWidth(28);
    // The button fills AMOUNT from the server; btnCalcInvoiceAmtClick decides whether it acts at
    // all.
    connect(btnCalcInvoiceAmt, &QPushButton::clicked, this,
            &TfrmEditInvoices::btnCalcInvoiceAmtClick);
    auto *amountRow = new QHBoxLayout;
    amountRow->addWidget(txtAmount, 1);
    amountRow->addWidget(btnCalcInvoiceAmt);

    QWidget *directions = nullptr;
    // boundDirection returns the button group and writes the widget holding its buttons to
    // directions, which the right column places under "Direction".
    rgIncoming = moneygrid::boundDirection(pnlEdit, dsMaster, &directions);

    txtMemo = new QPlainTextEdit(pnlEdit);
    txtMemo->setObjectName(QStringLiteral("txtMemo"));
    txtMemo->setMaximumHeight(60);
    new data::PlainTextBinding(dsMaster, QStringLiteral("MEMO"), txtMemo);

    // Two form columns with equal stretch: number, date and amount on the left, type, direction
    // and memo on the right.
    auto *columns = new QHBoxLayout(pnlEdit);
    auto *left = new QFormLayout;
    auto *right = new QFormLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    left->addRow(QStringLiteral("Invoice #"), txtInvoiceNum);
    left->addRow(QStringLiteral("Invoice Date"), dtInvoiceDate);
    left->addRow(QStringLiteral("Amount"), amountRow);
    right->addRow(QStringLiteral("Invoice Type"), cmbInvoiceType);
    right->addRow(QStringLiteral("Direction"), directions);
    right->addRow(QStringLiteral("Memo"), txtMemo);

    // The print button of the invoice, after the grid's own buttons.
    actPrintInvoice = new QAction(QStringLiteral("Print Invoice"), ActionList);
    actPrintInvoice->setObjectName(QStringLiteral("actPrintInvoice"));
    actPrintInvoice->setToolTip(QStringLiteral("Display and Print Invoice"));
    actPrintInvoice->setStatusTip(actPrintInvoice->toolTip());
    popInvoice = new QMenu(this);
    popInvoice->setObjectName(QStringLiteral("popInvoice"));
    // Each item passes itself to actPrintInvoiceExecute, so the preview is titled with its
    // caption. The report still comes from the row's type, and actPrintInvoiceUpdate leaves only
    // the item of that type enabled.
    const auto item = [this](const char *name, const char *caption) {
        QAction *a = popInvoice->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setStatusTip(actPrintInvoice->toolTip());
        connect(a, &QAction::triggered, this, [this, a] { actPrintInvoiceExecute(a); });
        return a;
    };
    itmAdvanceChargesInvoice = item("itmAdvanceChargesInvoice", "Advanced Charges");
    itmLossOnSaleInvoice = item("itmLossOnSaleInvoice", "Loss On Sale Invoice");
    itmCancellationInvoice = item("itmCancellationInvoice", "Cancellation");
    itmFinalInvoice = item("itmFinalInvoice", "Final Invoice");
    popInvoice->addSeparator();
    StillUnpaidInvoice1 = popInvoice->addAction(QStringLiteral("Remaining Balance Invoice"));
    StillUnpaidInvoice1->setObjectName(QStringLiteral("StillUnpaidInvoice1"));
    connect(StillUnpaidInvoice1, &QAction::triggered, this,
            &TfrmEditInvoices::StillUnpaidInvoice1Click);
    // Enablement is evaluated again just before the menu opens, so the items match the current row
    // even when no dataset signal came since the last change.
    connect(popInvoice, &QMenu::aboutToShow, this, &TfrmEditInvoices::actPrintInvoiceUpdate);

    btnPrintInvoice = new TqvSpeedButton(pnlTop);
    btnPrintInvoice->setObjectName(QStringLiteral("btnPrintInvoice"));
    btnPrintInvoice->setText(QStringLiteral("Invoice"));
    btnPrintInvoice->setCaptionHidden(true);
    btnPrintInvoice->setIcon(QIcon::fromTheme(QStringLiteral("document-print"),
                                              style()->standardIcon(QStyle::SP_FileIcon)));
    btnPrintInvoice->setToolTip(actPrintInvoice->toolTip());
    btnPrintInvoice->setMenu(popInvoice);
    btnPrintInvoice->setPopupMode(QToolButton::InstantPopup);
    // If pnlTop uses a QHBoxLayout the button goes right after btnPrintGrid; when btnPrintGrid is
    // not in it, indexOf gives -1 and the button goes to position 0. With any other layout type
    // the button is not put into a layout.
    if (auto *top = qobject_cast<QHBoxLayout *>(pnlTop->layout()))
        top->insertWidget(top->indexOf(btnPrintGrid) + 1, btnPrintInvoice);
}

void TfrmEditInvoices::FormShow()
{
    // Read-only rows are set from moneygrid::otherHandlerNote before the base FormShow runs, and
    // the columns are arranged after it.
    SetRowsReadOnly(moneygrid::otherHandlerNote(RecordID, QStringLiteral("invoices")));
    TfrmEditGrid::FormShow();
    arrangeColumns();
}

void TfrmEditInvoices::arrangeColumns()
{
    moneygrid::arrangeColumns(*Grid,
                              {QStringLiteral("NUM"), QStringLiteral("DATE_TIME"),
                               QStringLiteral("AMOUNT"), QStringLiteral("INVOICE_TYPE_MEMO")});
}

void TfrmEditInvoices::followDirection()
{
    // Outgoing only for a current row whose INCOMING is 0, not null. Editing an existing outgoing
    // row keeps its NUM, because the clearing below applies only in the Insert state.
    const bool outgoing = adsMaster->isActive() && !adsMaster->isEmpty() &&
                          !isIncoming(*adsMaster) && !adsMaster->fieldByName(u"INCOMING").isNull();
    txtInvoiceNum->setReadOnly(outgoing);
    txtInvoiceNum->setPlaceholderText(outgoing ? QStringLiteral("given when saved") : QString());
    // A new row turned outgoing drops a number typed for it: the server gives one.
    if (outgoing && adsMaster->state() == net::Dataset::State::Insert &&
        !adsMaster->fieldByName(u"NUM").isNull())
        adsMaster->fieldByName(u"NUM").setValue(QVariant());
}

void TfrmEditInvoices::adsMasterBeforeInsert()
{
    // The answer is kept in m_outgoing until adsMasterAfterInsert: Yes gives INCOMING 0, No gives
    // 1.
    m_outgoing = formMessages().confirm(this, windowTitle(), OutgoingQuestion());
}

void TfrmEditInvoices::adsMasterAfterInsert()
{
    // An outgoing invoice takes the network's next number when the server stores it.
    adsMaster->fieldByName(u"INCOMING").setValue(m_outgoing ? 0 : 1);
    // The date of a new invoice is today at midnight, with no time part.
    adsMaster->fieldByName(u"DATE_TIME").setValue(QDateTime(QDate::currentDate(), QTime(0, 0)));
}

void TfrmEditInvoices::adsMasterBeforePost()
{
    // Written on every post, so a posted row always belongs to the assignment that is open.
    adsMaster->fieldByName(u"ASSIGNMENT_ID").setValue(RecordID);
    // Only an incoming invoice needs a typed number; an outgoing one may post with NUM null. Focus
    // moves to the number field and net::Abort is thrown out of the hook.
    if (isIncoming(*adsMaster) && adsMaster->fieldByName(u"NUM").isNull()) {
        formMessages().warning(this, windowTitle(), MissingNumberWarning());
        txtInvoiceNum->setFocus();
        throw net::Abort();
    }
}

void TfrmEditInvoices::adsMasterAfterPost()
{
    // The rows are read again (the server may have numbered the row) and the posted row,
    // found by its id, stays current.
    const QVariant id = adsMaster->fieldByName(u"ID").value();
    ReopenKeepingRow(id);
}

void TfrmEditInvoices::adsMasterCalcFields()
{
    // A null type leaves the calculated memo unset, so the grid's type column stays empty for that
    // row.
    const net::Field &type = adsMaster->fieldByName(u"INVOICE_TYPE");
    if (!type.isNull())
        adsMaster->fieldByName(u"INVOICE_TYPE_MEMO").setValue(InvoiceTypeName(type.asInteger()));
}

void TfrmEditInvoices::btnCalcInvoiceAmtClick()
{
    // Acts only while the row is being entered or changed and is not incoming (INCOMING 0 or
    // null), and only when the data module exists.
    if (!moneygrid::editing(*adsMaster) || isIncoming(*adsMaster))
        return;
    TdmMain *dm = dmMain();
    if (!dm)
        return;
    QString sql;
    // Example: type 2 queries nw_get_adv_amount; types 3, 4 and 5 query nw_get_net_amount; Credit
    // (1) or no type (0) shows the warning and returns. In each case :id is the assignment, not
    // the invoice.
    switch (typeOf(*adsMaster)) {
    case AdvanceCharges:
        sql = QStringLiteral("select nw_get_adv_amount(:id) as amount from dual");
        break;
    case LossOnSale:
    case Cancellation:
    case Final:
        sql = QStringLiteral("select nw_get_net_amount(:id) as amount from dual");
        break;
    default:
        formMessages().warning(this, windowTitle(), UnknownTypeMessage());
        return;
    }
    try {
        net::Params params;
        params.setValue(QStringLiteral("id"), RecordID, net::FieldType::Integer);
        const QStringList row = dm->QueryRowValueList(sql, params);
        // row.value(0) gives an empty string when the query returns no value; the first value goes
        // through money::absolute into AMOUNT.
        adsMaster->fieldByName(u"AMOUNT").setValue(money::absolute(row.value(0)));
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

// An invoice prints as the server stores it: a row being entered or changed has nothing
// (or not that) to print until it is posted.
bool TfrmEditInvoices::currentRowPosted() const
{
    // The eof check excludes a position past the last row; a null ID means the row was never
    // stored.
    return adsMaster->isActive() && !adsMaster->isEmpty() && !adsMaster->eof() &&
           adsMaster->state() == net::Dataset::State::Browse &&
           !adsMaster->fieldByName(u"ID").isNull();
}

void TfrmEditInvoices::actPrintInvoiceUpdate()
{
    // Unposted rows get 0, which disables all four type items; a posted row of type 3 enables only
    // Loss On Sale. The remaining balance item is enabled on every call, since it prints by
    // assignment, not by row.
    const qint64 type = currentRowPosted() ? typeOf(*adsMaster) : 0;
    setEnabledSecured(itmAdvanceChargesInvoice, type == AdvanceCharges);
    setEnabledSecured(itmLossOnSaleInvoice, type == LossOnSale);
    setEnabledSecured(itmCancellationInvoice, type == Cancellation);
    setEnabledSecured(itmFinalInvoice, type == Final);
    setEnabledSecured(StillUnpaidInvoice1, true);
}

void TfrmEditInvoices::actPrintInvoiceExecute(QAction *item)
{
    // The type is taken from the row, not from the item, so the report matches the stored invoice.
    const qint64 type = typeOf(*adsMaster);
    const InvoiceReport *report = nullptr;
    for (const InvoiceReport &r : kReports) {
        if (r.type == type)
            report = &r;
    }
    // Does nothing for a type without a report (Credit or 0), when frmFRAssignmentInvoice is null,
    // or when the row is not posted.
    if (!report || !frmFRAssignmentInvoice || !currentRowPosted())
        return;
    const ChildRun child(*this);
    try {
        TfrmFRAssignmentInvoice &host = *frmFRAssignmentInvoice;
        host.SetAssignmentIds(RecordID);
        host.SetInvoiceId(adsMaster->fieldByName(u"ID").asInteger());
        // For an empty charges string the first character is the terminating zero, so no charge
        // filter is set.
        if (*report->charges)
            host.SetWhereCharges(QString::fromLatin1(report->charges));
        // The shared frmFRPreview is used only when it exists and is hidden; otherwise a new
        // window is made and owned by this call, and unique_ptr deletes it when the call leaves.
        std::unique_ptr<TfrmFRPreview> ownWindow;
        TfrmFRPreview *window = frmFRPreview;
        if (!window || window->isVisible()) {
            ownWindow = std::make_unique<TfrmFRPreview>();
            window = ownWindow.get();
        }
        const TReportRun run =
            host.ExecuteReport({TdmMain::GetReportsFolder() + QString::fromLatin1(report->file)},
                               true, {}, {}, {}, window->frPreview1, QString(), false);
        // Without a printer for the usage nothing was prepared (the user was told why).
        if (!run.ran)
            return;
        // The title is the item's caption, or the text of actPrintInvoice when no item is given.
        window->SetReportName(item ? item->text() : actPrintInvoice->text());
        window->ShowPreview(host.PreparedReport(), nullptr);
    } catch (const std::exception &e) {
        ReportError(QString::fromUtf8(e.what()));
    }
}

void TfrmEditInvoices::StillUnpaidInvoice1Click()
{
    // Shown in the preview window like the invoices of the menu; printed from there.
    const ChildRun child(*this);
    try {
        // The remaining balance of this assignment, with RecordID passed as text.
        PrintStillUnpaidInvoices(QString::number(RecordID), false);
    } catch (const std::exception &e) {
        ReportError(QString::fromUtf8(e.what()));
    }
}
