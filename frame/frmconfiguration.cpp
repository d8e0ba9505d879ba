/*
 * Dialog over the single nw_network row of the user's network, keyed by qvUser().NetworkID. The
 * constructor sets the master query and three read-only lookup datasets that share the master's
 * transport. buildUi binds each editor to a dsMaster field. The lookups are read once per dialog,
 * either in OpenData during the first Execute or in BeforeFirstShow. The label printer list is
 * re-read from a replaceable source on every open. RunConfigurationOptions runs the registered
 * instance and makes dmMain re-read the network settings after anything but Cancel.
 */
#include "frame/frmconfiguration.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "frame/ucl/profile.h"
#include "platform/data/bindings.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "platform/net/transport.h"
#include "platform/print/printers.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Guarded, so frmConfiguration() returns null once the form is deleted.
QPointer<TfrmConfiguration> g_frmConfiguration;

// A function-local static, so the default source exists on first use. SetPrinterSource replaces it
// for every later dialog.
std::function<QList<print::PrintQueue>()> &printerSource()
{
    static std::function<QList<print::PrintQueue>()> source = [] { return print::printQueues(); };
    return source;
}

QString latin(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

// Example: installed [A local, B network, C local, D network] gives ["", B, D, A, C]. The leading
// empty entry stands for no printer. Duplicate names are kept as they come.
QStringList LabelPrinterChoices(const QList<print::PrintQueue> &installed)
{
    QStringList names{QString()};
    for (const bool network : {true, false}) {
        for (const print::PrintQueue &queue : installed) {
            if (queue.network == network)
                names.append(queue.name);
        }
    }
    return names;
}

TfrmConfiguration *frmConfiguration()
{
    return g_frmConfiguration.data();
}

TfrmConfiguration *TfrmConfiguration::CreateAutoForm(QObject *owner)
{
    // A top-level dialog: owner is not a widget, so it only decides the lifetime.
    auto *form = new TfrmConfiguration;
    // Each call replaces the global instance with the newest form.
    g_frmConfiguration = form;
    if (owner)
        QObject::connect(owner, &QObject::destroyed, form, [form] { delete form; });
    return form;
}

int RunConfigurationOptions()
{
    TfrmConfiguration *form = frmConfiguration();
    // No form created yet: nothing runs and 0 is returned.
    if (!form)
        return 0;
    // Only net::Error is turned into a message; any other exception propagates to the caller.
    try {
        const int result = form->Execute(qvUser().NetworkID, false);
        // What was stored counts from now on in this run (the own pool, the fax suffix,
        // the labels, the stale thresholds), not only after the next login.
        if (result != TfrmEditBase::mrCancel)
            if (TdmMain *dm = dmMain())
                dm->ReadNetworkSettings();
        return result;
    } catch (const net::Error &e) {
        formMessages().error(form, form->windowTitle(), e.text());
    }
    return 0;
}

void RegisterFrameForms(
    const std::function<void(const QString &, std::function<QObject *(QObject *)>)>
        &registerFactory)
{
    registerFactory(QStringLiteral("frmConfiguration"), [](QObject *owner) -> QObject * {
        return TfrmConfiguration::CreateAutoForm(owner);
    });
}

void TfrmConfiguration::SetPrinterSource(std::function<QList<print::PrintQueue>()> source)
{
    // An empty function restores the print system as the source, so tests can reset by passing {}.
    printerSource() = source ? std::move(source) : [] { return print::printQueues(); };
}

TfrmConfiguration::TfrmConfiguration(QWidget *parent) : TfrmEditData(parent)
{
    setObjectName(QStringLiteral("frmConfiguration"));
    setWindowTitle(QStringLiteral("Configuration Options"));

    adsMaster->setSql(QStringList{QStringLiteral("select *"), QStringLiteral("from nw_network "),
                                  QStringLiteral("where id = :key")});
    // The key starts as a null integer parameter.
    adsMaster->setParam(QStringLiteral("key"), QVariant(), net::FieldType::Integer);
    adsMaster->setUpdateTableName(QStringLiteral("NW_NETWORK"));
    adsMaster->setKeyFields(QStringLiteral("ID"));
    // The code names the network's role and login domain: it is never written here.
    adsMaster->fieldSettings(QStringLiteral("CODE")).setReadOnly(true);
    adsMaster->fieldSettings(QStringLiteral("CODE")).setInUpdate(false);

    // Every lookup uses the master's transport and is read-only, so all reads go over the master's
    // connection.
    const auto make = [this](const char *name, const QStringList &sql) {
        auto *d = new net::Dataset(this);
        d->setObjectName(latin(name));
        d->setTransport(adsMaster->transport());
        d->setReadOnly(true);
        d->setSql(sql);
        return d;
    };
    adsLabels =
        make("adsLabels", {QStringLiteral("select id, name"), QStringLiteral("from vw_nw_label"),
                           QStringLiteral("where network_id = :network_id")});
    adsLabels->setParam(QStringLiteral("network_id"), QVariant(), net::FieldType::Integer);
    // adsUsers has no parameter: it lists every user, with the name upper-cased and sorted on
    // that.
    adsUsers = make("adsUsers",
                    {QStringLiteral("select userid,upper(username) as "
                                    "username,firstname,lastname,organization,domainid"),
                     QStringLiteral("from users"), QStringLiteral("order by upper(username)")});
    adsPools = make("adsPools", {QStringLiteral("select * from nw_pool"),
                                 QStringLiteral("where network_id = :networkid")});
    adsPools->setParam(QStringLiteral("networkid"), QVariant(), net::FieldType::Integer);

    buildUi();
    ReadPrinterList();
}

TfrmConfiguration::~TfrmConfiguration() = default;

void TfrmConfiguration::buildUi()
{
    auto *column = new QVBoxLayout(pnlClient);
    PageControl1 = new QTabWidget(pnlClient);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 80px; }"));
    column->addWidget(PageControl1);

    const auto page = [this](const char *name, const QString &caption) {
        auto *p = new QWidget(PageControl1);
        p->setObjectName(latin(name));
        PageControl1->addTab(p, caption);
        return new QFormLayout(p);
    };
    const auto text = [this](QFormLayout *form, const char *name, const QString &caption,
                             const char *field, int width) {
        auto *edit = new QLineEdit(form->parentWidget());
        edit->setObjectName(latin(name));
        // The maximum length caps what can be typed, e.g. two characters for STATE.
        edit->setMaxLength(width);
        form->addRow(caption, edit);
        new data::LineEditBinding(dsMaster, latin(field), edit);
        return edit;
    };
    const auto lookup = [this](QFormLayout *form, const char *name, const QString &caption,
                               const char *field, net::Dataset *list, const char *key,
                               const char *shown) {
        auto *combo = new QComboBox(form->parentWidget());
        combo->setObjectName(latin(name));
        form->addRow(caption, combo);
        new data::LookupComboBinding(dsMaster, latin(field), combo, list, latin(key), latin(shown));
        return combo;
    };
    const auto spin = [this](QFormLayout *form, const char *name, const QString &caption,
                             const char *field) {
        auto *box = new QSpinBox(form->parentWidget());
        box->setObjectName(latin(name));
        // Stale thresholds accept whole numbers from 0 to 99999.
        box->setRange(0, 99999);
        box->setSingleStep(1);
        form->addRow(caption, box);
        new data::SpinBoxBinding(dsMaster, latin(field), box);
        return box;
    };

    QFormLayout *general = page("tshGeneral", QStringLiteral("General"));
    tshGeneral = general->parentWidget();
    edtCode = text(general, "edtCode", QStringLiteral("Code"), "CODE", 20);
    edtCode->setEnabled(false);
    edtName = text(general, "edtName", QStringLiteral("Name"), "NAME", 100);
    edtAddress = text(general, "edtAddress", QStringLiteral("Address"), "ADDRESS", 50);
    edtCity = text(general, "edtCity", QStringLiteral("City"), "CITY", 30);
    edtState = text(general, "edtState", QStringLiteral("State"), "STATE", 2);
    edtZip = text(general, "edtZip", QStringLiteral("Zip"), "ZIP", 10);
    edtPhone = text(general, "edtPhone", QStringLiteral("Phone"), "PHONE", 20);
    edtFax = text(general, "edtFax", QStringLiteral("Fax"), "FAX", 20);
    edtTaxId = text(general, "edtTaxId", QStringLiteral("Tax ID"), "TAX_ID", 20);
    edtFaxSuffix = text(general, "edtFaxSuffix", QStringLiteral("Fax Config"), "FAX_SUFFIX", 50);
    lcbFileBeginLabel = lookup(general, "lcbFileBeginLabel", QStringLiteral("File Open Label"),
                               "FILE_BEGIN_LABEL", adsLabels, "ID", "NAME");
    lcbFileCloseLabel = lookup(general, "lcbFileCloseLabel", QStringLiteral("File Close Label"),
                               "FILE_CLOSE_LABEL", adsLabels, "ID", "NAME");
    // Unlike the lookups, the label printer is a plain combo fed from PrinterList. The list is
    // still empty here; the constructor fills it with ReadPrinterList, which needs this binding to
    // exist first.
    cmbLabelPrinter = new QComboBox(tshGeneral);
    cmbLabelPrinter->setObjectName(QStringLiteral("cmbLabelPrinter"));
    cmbLabelPrinter->setToolTip(LabelPrinterHint());
    general->addRow(QStringLiteral("Label Printer"), cmbLabelPrinter);
    m_labelPrinterBinding = new data::ComboBoxBinding(dsMaster, QStringLiteral("LABEL_PRINTER"),
                                                      cmbLabelPrinter, PrinterList);

    QFormLayout *summary = page("tshSummary", QStringLiteral("Summary"));
    tshSummary = summary->parentWidget();
    speNewAssignment = spin(summary, "speNewAssignment", QStringLiteral("New Assignment Stale"),
                            "STALE_NEW_ASSIGNMENT");
    speNeedsPickup =
        spin(summary, "speNeedsPickup", QStringLiteral("Needs Pickup Stale"), "STALE_NEEDS_PICKUP");
    speAwaitingOrigTitle =
        spin(summary, "speAwaitingOrigTitle", QStringLiteral("Awaiting Original Title Stale"),
             "STALE_AWAITING_ORIG_TITLE");
    speAwaitingFinalTitle =
        spin(summary, "speAwaitingFinalTitle", QStringLiteral("Awaiting Final Title Stale"),
             "STALE_AWAITING_FINAL_TITLE");
    speActive = spin(summary, "speActive", QStringLiteral("Active Stale"), "STALE_ACTIVE");

    QFormLayout *hallowick = page("tshHallowick", QStringLiteral("Hallowick"));
    tshHallowick = hallowick->parentWidget();
    lcbQvUser = lookup(hallowick, "lcbQvUser", QStringLiteral("Hallowick User"), "QV_USER_ID",
                       adsUsers, "USERID", "USERNAME");
    lcbQvPool = lookup(hallowick, "lcbQvPool", QStringLiteral("Mossbridge Pool"), "QV_POOL_ID",
                       adsPools, "ID", "POOL_NAME");
    for (QComboBox *combo : {lcbQvUser, lcbQvPool})
        combo->setToolTip(HallowickHint());
    resize(460, 420);
}

void TfrmConfiguration::OpenLookups()
{
    // The network is read from the user at each call, not fixed at construction.
    const qint32 network = qvUser().NetworkID;
    // Each dataset is closed before its parameter is set and it is reopened, so the new value
    // applies and rows are read afresh.
    adsLabels->close();
    adsLabels->setParam(QStringLiteral("network_id"), network, net::FieldType::Integer);
    adsLabels->open();
    adsUsers->close();
    adsUsers->open();
    adsPools->close();
    adsPools->setParam(QStringLiteral("networkid"), network, net::FieldType::Integer);
    adsPools->open();
    // Set only after all three opened; if one throws, the flag stays false and the next open tries
    // again.
    m_lookupsOpen = true;
}

QString TfrmConfiguration::LabelPrinterHint()
{
    return QStringLiteral(
               "The print queue of the file-begin label on every workstation that has no label "
               "printer of its own. A workstation's own printer comes first: for label maps the "
               "printer of its printer usage \"LabelPrinter\" (File > Printer Setup...), for "
               "text labels its port: the value \"LPT1\" under \"Ports\" in the program's "
               "settings (%1). Empty: no file-begin label is printed.")
        .arg(ucl::ProgramRegistry().location());
}

void TfrmConfiguration::ReadPrinterList()
{
    // The source is called anew each time, so the items follow the queues installed at that
    // moment.
    PrinterList = LabelPrinterChoices(printerSource()());
    m_labelPrinterBinding->setItems(PrinterList);
}

void TfrmConfiguration::OpenData()
{
    // The queues as they are now: one added or removed since the last opening counts.
    ReadPrinterList();
    // FirstShow is still true before the first show, so through Execute the lookups open here,
    // before exec. Their errors then reach openRecord and RunConfigurationOptions instead of a
    // message. Later Executes skip this, and BeforeFirstShow then finds the flag set.
    if (FirstShow && !m_lookupsOpen)
        OpenLookups();
    TfrmEditData::OpenData();
}

void TfrmConfiguration::BeforeFirstShow()
{
    // Shown without Execute: the lists are read now.
    if (m_lookupsOpen)
        return;
    // Inside the show, a read error is reported as a message instead of propagating out of
    // showEvent.
    try {
        OpenLookups();
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmConfiguration::showEvent(QShowEvent *event)
{
    TfrmEditData::showEvent(event);
    const TdmMain *dm = dmMain();
    // Decided on every show: with no dmMain, or a user who is not privileged, the last page is
    // hidden.
    PageControl1->setTabVisible(PageControl1->indexOf(tshHallowick), dm && dm->IsPrivilegedUser());
}
