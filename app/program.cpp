#include "app/program.h"

#include "app/formorder.h"
#include "app/startsequence.h"
#include "frame/appuser.h"
#include "frame/clocksync.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/frmchangepassword.h"
#include "frame/frmconfiguration.h"
#include "frame/frmmain.h"
#include "frame/ucl/runfolders.h"
#include "frame/ucl/widgets.h"
#include "output/batchactions.h"
#include "output/dlgfilter.h"
#include "output/droptargets.h"
#include "output/email.h"
#include "output/frfassignmentbase.h"
#include "output/frfassignmentinvoice.h"
#include "output/frfassignments.h"
#include "output/frflist.h"
#include "output/frfpreview.h"
#include "output/frmlabel.h"
#include "output/frmprintsetup.h"
#include "output/frmreports.h"
#include "output/listreports.h"
#include "output/pickdialogs.h"
#include "output/printerusages.h"
#include "output/screencapture.h"
#include "platform/net/clientsocket.h"
#include "platform/settings/writefailure.h"
#include "platform/shell/filetype.h"
#include "workflow/frmaddressbook.h"
#include "workflow/frmbuyerbook.h"
#include "workflow/frmcartabs.h"
#include "workflow/frmdistance.h"
#include "workflow/frmeditcar.h"
#include "workflow/frmeditpool.h"
#include "workflow/frmpools.h"
#include "workflow/frmsummary.h"
#include "workflow/frmvendors.h"
#include "workflow/gridprint.h"
#include "workflow/poolauction.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcProgram, "fendrake.app.program", QtWarningMsg)

namespace {

// The shared report forms, created with the others in their place of the form order.
void RegisterOutputForms()
{
    RegisterFormFactory(QStringLiteral("frmFRPreview"), [](QObject *owner) -> QObject * {
        return TfrmFRPreview::CreateAutoForm(owner);
    });
    RegisterFormFactory(QStringLiteral("frmFRAssignmentBase"), [](QObject *owner) -> QObject * {
        return TfrmFRAssignmentBase::CreateAutoForm(owner);
    });
    RegisterFormFactory(QStringLiteral("frmFRAssignments"), [](QObject *owner) -> QObject * {
        return TfrmFRAssignments::CreateAutoForm(owner);
    });
    RegisterFormFactory(QStringLiteral("frmFRAssignmentInvoice"), [](QObject *owner) -> QObject * {
        return TfrmFRAssignmentInvoice::CreateAutoForm(owner);
    });
    RegisterFormFactory(QStringLiteral("frmFRList"), [](QObject *owner) -> QObject * {
        return TfrmFRList::CreateAutoForm(owner);
    });
    RegisterFormFactory(QStringLiteral("dlgFilter"), [](QObject *owner) -> QObject * {
        return TdlgFilter::CreateAutoForm(owner);
    });
}

int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, -1, std::numeric_limits<int>::max()));
}

// Tools > Checks Received...: one day picked in the filter dialog, then the three lists.
void RunChecksReceived()
{
    if (!dlgFilter)
        return;
    QString day = pick::DateToStr(QDate::currentDate());
    QString unused;
    if (dlgFilter->Execute(TdlgFilter::kDate, day, unused, QString(), QStringLiteral("Select Date"),
                           QString(), false, QStringLiteral("DD-MMM-YYYY")) != mrOk)
        return;
    // The statement takes the picked date, not the text the dialog made of it.
    const QDate picked = dlgFilter->dtDate->date();
    const qint64 network = qvUser().NetworkID;
    using namespace checksreceived;
    PrintChecksReceivedLosAndClose(Sql(LossOnSaleAndClose, picked, network),
                                   Title(LossOnSaleAndClose, picked), {});
    PrintChecksReceivedLosList(Sql(AdvanceCharges, picked, network), Title(AdvanceCharges, picked),
                               {});
    PrintChecksReceivedPoolList(Sql(PoolProceeds, picked, network), Title(PoolProceeds, picked),
                                {});
}

// Tools > Synchronize Time: the time-server dialog over the program's INI file.
void RunSyncTime(TfrmMain *main)
{
    TdmMain *dm = dmMain();
    if (!dm)
        return;
    TClockSync sync(dm->iniFile(), ProcessCommandRunner(), WidgetClockSyncHooks(main));
    TdlgTimeSynchronize dialog(sync, main);
    dialog.exec();
}

// Dropped mail items leave their attachments in "IMGDrop" of the run's own temporary folder.
void SaveDroppedAttachments(TDropOutlookTarget *target)
{
    if (target->Names().isEmpty())
        return;
    const QString folder = QDir(ucl::RunTempFolder()).filePath(QStringLiteral("IMGDrop"));
    if (!QDir().mkpath(folder)) {
        qCWarning(lcProgram) << "cannot create the drop folder" << folder;
        return;
    }
    const QStringList saved = target->SaveAttachments(folder, target->Names());
    qCInfo(lcProgram) << "dropped attachments saved:" << saved;
}

// The settings notice of the program run now; a notice still waiting for its window from an
// earlier run is dropped.
int g_settingsNoticeRun = 0;

// Settings that cannot be saved are said once, in a box that does not stop the work: the
// write that failed may be in the middle of something (a window closing, a login). The box
// belongs to the main window, which lives for the whole run, and comes up in front of it; a
// failure before the main window shows (at the login, whose dialog goes away) is said once it
// does.
void ShowSettingsNotice(int run, const QString &text)
{
    if (run != g_settingsNoticeRun)
        return;
    QWidget *main = ucl::MainWindow();
    if (!main || !main->isVisible()) {
        QTimer::singleShot(100, qApp, [run, text] { ShowSettingsNotice(run, text); });
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, connectionSettings().GetAppName(), text,
                                QMessageBox::Ok, main);
    box->setObjectName(QStringLiteral("dlgSettingsNotSaved"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    // In front, but the keys the user is typing stay where they go.
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->show();
    box->raise();
}

void InstallSettingsNotice()
{
    const int run = ++g_settingsNoticeRun;
    settings::SetWriteFailureNotice([run](const QString &text) {
        QTimer::singleShot(0, qApp, [run, text] { ShowSettingsNotice(run, text); });
    });
}

// Locate files open with this program, for the server it is connected to.
void RegisterLocateFileType()
{
    const TConnectionSettings &cs = connectionSettings();
    try {
        const shell::FileTypeRegistration r = shell::RegisterFileType(
            QStringLiteral(".1fd"), cs.GetAppName(), QCoreApplication::applicationFilePath(),
            {QStringLiteral("/HOST:") + cs.GetHost(),
             QStringLiteral("/PORT:") + QString::number(cs.GetPort())},
            QStringLiteral("/FILE:"));
        for (const QString &w : r.warnings)
            qCInfo(lcProgram).noquote() << "file type:" << w;
    } catch (const std::exception &e) {
        qCInfo(lcProgram) << "file type not registered:" << e.what();
    }
}

} // namespace

TProgramRun::TProgramRun(QString fileSwitch, TfrmLoginBase::Factory loginDialog)
{
    RegisterOutputForms();
    RegisterFrameForms(RegisterFormFactory);
    RegisterWorkflowForms(RegisterFormFactory);
    poolauction::RegisterForms(RegisterFormFactory);
    InstallEditGridPrinting();
    InstallPrinterUsageMessageBoxes();
    InstallPrinterSetupDialog();
    InstallSettingsNotice();

    ClientRunHooks hooks;
    hooks.loginDialog = std::move(loginDialog);
    hooks.SyncPrinterSetup = [](net::ClientSocket *socket) { SyncPrinterSetup(*socket); };
    // The login found the clock more than 5 minutes off the server's.
    hooks.SyncClock = [this] {
        if (!m_run || !m_run->dataModule())
            return;
        TClockSync sync(m_run->dataModule()->iniFile(), ProcessCommandRunner(),
                        WidgetClockSyncHooks(m_run->mainWindow()));
        sync.SyncClock();
    };
    m_run = std::make_unique<ClientRun>(std::move(fileSwitch), std::move(hooks));
    registerForms();
}

TProgramRun::~TProgramRun()
{
    ++g_settingsNoticeRun;
    settings::SetWriteFailureNotice({});
}

void TProgramRun::registerForms()
{
    // The status tabs, each added to the main window (created before them).
    RegisterCarTabs(RegisterFormFactory, [this]() -> TfrmMainBase * { return mainWindow(); });
    RegisterSummaryTab(RegisterFormFactory, [this]() -> TfrmMainBase * { return mainWindow(); });
    RegisterReportsTab(RegisterFormFactory, [this]() -> TfrmMainBase * { return mainWindow(); });
}

void TProgramRun::createForms()
{
    m_run->createForms();
    OpenSelectedTabAfterLogin(m_run->loginHandler(), m_run->mainWindow());
    wireMainWindow();
    // The preview's mail component and the data module's Email_ToSend.
    InstallMailComponents(qApp, m_run->dataModule());
}

void TProgramRun::wireMainWindow()
{
    TfrmMain *main = mainWindow();
    if (!main)
        return;

    TfrmMainHooks hooks = main->hooks();
    hooks.RunChangePasswordDialog = [main](QString &current, QString &newPassword) {
        return TfrmChangePassword::Execute(connectionSettings().GetLoginUser(), current,
                                           newPassword, main);
    };
    // File > Printer Setup... opens the dialog at its first usage.
    hooks.ShowPrinterSetup = [] { ShowPrinterSetup(QString()); };
    main->setHooks(std::move(hooks));

    TfrmMainMenus menus;
    menus.Pools = [] {
        if (TfrmPools *pools = frmPools())
            pools->Execute(int(qvUser().NetworkID));
    };
    // Afterwards the car editor reads its vendor lists again on every opening.
    menus.Vendors = [main] { RunVendorsWindow(main); };
    menus.AddressBook = [] {
        if (TfrmAddressBook *book = frmAddressBook())
            book->ExecuteAll();
    };
    menus.Buyers = [] {
        if (TfrmBuyerBook *book = frmBuyerBook())
            book->ExecuteAll();
    };
    menus.DistanceCalculator = [] {
        if (TfrmDistance *distance = frmDistance())
            distance->Execute(0, false);
    };
    menus.ChecksReceived = [] { RunChecksReceived(); };
    menus.LabelOptions = [main] { ShowLabelDesigner(main); };
    menus.ConfigurationOptions = [] { RunConfigurationOptions(); };
    menus.SyncTime = [main] { RunSyncTime(main); };
    main->setMenus(std::move(menus));
    // Tools > Outgoing Checks and Outgoing Invoices.
    InstallBatchActions(*main);

    main->DropTarget = RegisterMainWindowDrops(main, SaveDroppedAttachments);
    // Read progress of the connection (and of transfers through the data module) in the
    // status bar.
    if (TdmMain *dm = m_run->dataModule()) {
        dm->onProgress = [main](qint64 total, qint64 received) {
            // A finished read leaves the panel empty, as a finished transfer does.
            if (received >= total)
                main->ShowProgress(nullptr, 0, 0);
            else
                main->ShowProgress(nullptr, clampToInt(total), clampToInt(received));
        };
    }
    // Locate files open with this program: registered once the first list is shown, since
    // it runs the desktop's tools and those would hold up the connection's set-up.
    m_run->afterForms([] { RegisterLocateFileType(); });

    // The capture keys Ctrl+Shift+F1 .. F5.
    auto *capture = new TScreenCapture(
        main, main->mdiArea, m_run->dataModule() ? m_run->dataModule()->iniFile() : nullptr, main);
    QObject::connect(main, &TfrmMainBase::HotKey, capture, &TScreenCapture::HotKey);
}

// --- Checks received ------------------------------------------------------------------------

QString checksreceived::DayText(const QDate &day)
{
    return QLocale::c().toString(day, QStringLiteral("dd-MMM-yyyy")).toUpper();
}

QString checksreceived::Sql(List list, const QDate &day, qint64 networkId)
{
    static const char *const statements[] = {
        " SELECT A.ID , A.ASSIGNMENT_ID, A.NUM , B.CTRL_NUM , P.CODE POOL_CODE, "
        "NVL(C.COMPANY_NAME, C.NAME) NAME ,  TRUNC(A.DATE_TIME) DATE_TIME, A.AMOUNT, (select "
        "sum(amount) from nw_assignment_charge where charge_type = 7  and  assignment_id = B.id) "
        "as network_charges  FROM  NW_ASSIGNMENT B, NW_ORGBOX C, NW_CHECK A, NW_POOL P  WHERE "
        "(A.ASSIGNMENT_ID = B.ID) AND (B.FILING_ID = C.ID)  AND (trunc(A.DATE_CREATED) = %1) AND "
        "(B.POOL_ID = P.ID) AND (A.INCOMING = 1) AND (A.CHECK_TYPE = 3)  AND (%2 IN "
        "(B.NETWORK_ID, B.ORIGIN_NETWORK_ID)) ORDER BY CTRL_NUM ",
        " SELECT A.ID , A.NUM , B.CTRL_NUM , P.CODE POOL_CODE, NVL(C.COMPANY_NAME, C.NAME) NAME "
        ", TRUNC(A.DATE_TIME) DATE_TIME,  A.AMOUNT, 0 as network_charges  FROM  NW_ASSIGNMENT "
        "B, NW_ORGBOX C, NW_CHECK A, NW_POOL P WHERE (A.ASSIGNMENT_ID = B.ID) AND (B.FILING_ID = "
        "C.ID)  AND (trunc(A.DATE_CREATED) = %1) AND (B.POOL_ID = P.ID) AND (A.INCOMING = 1) AND "
        "(A.CHECK_TYPE = 2)  AND (%2 IN (B.NETWORK_ID, B.ORIGIN_NETWORK_ID)) ORDER BY CTRL_NUM ",
        " SELECT A.ID , A.NUM , B.CTRL_NUM , P.CODE POOL_CODE, P.POOL_NAME NAME , "
        "TRUNC(A.DATE_TIME) DATE_TIME, A.AMOUNT,  (select sum(amount) from nw_assignment_charge "
        "where charge_type = 7 and  assignment_id = B.id) as network_charges  FROM  "
        "NW_ASSIGNMENT B, NW_ORGBOX C, NW_CHECK A, NW_POOL P WHERE (A.ASSIGNMENT_ID = B.ID) AND "
        "(B.FILING_ID = C.ID)  AND (trunc(A.DATE_CREATED) = %1) AND (B.POOL_ID = P.ID) AND "
        "(A.INCOMING = 1) AND (A.CHECK_TYPE = 1)  AND (%2 IN (B.NETWORK_ID, "
        "B.ORIGIN_NETWORK_ID))  ORDER BY CTRL_NUM ",
    };
    return QString::fromLatin1(statements[list])
        .arg(QLatin1Char('\'') + DayText(day) + QLatin1Char('\''), QString::number(networkId));
}

QString checksreceived::Title(List list, const QDate &day)
{
    static const char *const secondLines[] = {"from Vendor for Loss On Sale",
                                              "from Vendor for Advanced Charges",
                                              "from Pool for Sales Proceeds"};
    return QStringLiteral("Checks Received ") + DayText(day) + QLatin1Char('\n') +
           QString::fromLatin1(secondLines[list]);
}
