/*
 * Connects the client to its server over one socket and carries the program's server-side
 * services: document repository transfers, error reports, change reasons, SQL through read-only
 * datasets, mail, maps and a PDF form. TdmMainBASE holds the request-level services, which reach
 * the server through GetSocket() and requestList. TdmMain owns the socket, its timers and
 * datasets, and reacts to the socket's signals (login verdicts, coded messages, broadcasts,
 * disconnects and errors), mostly through queued connections. The heartbeat, reconnect, terminate
 * and settings-reply timers drive the connection's life: a missed heartbeat drops the link, and a
 * loss or error starts tmrReconnect, which alternates a silent reconnect with the reconnect
 * dialog. The constructor registers the instance that dmMain() returns, and its destructor clears
 * it.
 */
#include "frame/dmmain.h"

#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/documentfiles.h"
#include "frame/frmclientupdate.h"
#include "frame/updateservice.h"
#include "frame/ucl/debuglog.h"
#include "frame/ucl/filelock.h"
#include "frame/ucl/files.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/runfolders.h"
#include "frame/ucl/stringhash.h"
#include "frame/ucl/system.h"
#include "frame/ucl/texts.h"
#include "frame/ucl/widgets.h"
#include "platform/files/wholefile.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "platform/net/transport.h"
#include "platform/mail/mailclient.h"
#include "platform/pdf/form.h"
#include "platform/transfer/ftpclient.h"
#include "platform/transfer/mailmessage.h"
#include "platform/transfer/smtpclient.h"
#include "platform/transfer/transfererror.h"
#include "platform/settings/inifile.h"
#include "platform/settings/registry.h"
#include "platform/settings/secretstore.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include <stdexcept>

// Warnings and notices from this file go under this category, so Qt's logging rules can switch
// them on or off by this name.
Q_LOGGING_CATEGORY(lcDmMain, "fendrake.frame.dmmain")

namespace {

// Set at the end of each TdmMain constructor and cleared only by that same instance's destructor;
// dmMain() returns it, which is nullptr before the first instance is built.
TdmMain *g_dmMain = nullptr;

// Seconds a request may go without any answer frame before it fails ([Connection]
// RequestTimeout).
constexpr int kDefaultRequestTimeoutSeconds = 60;

namespace code {
// Message codes shared with the server; each request or notice goes out as a coded list or coded
// text under one of them. HeartBeat is sent as coded text, and the server's heartbeat arrives as a
// coded message under the same code.
constexpr qint32 HeartBeat = -999;
constexpr qint32 UploadNamedFile = 2101;
constexpr qint32 UploadDocument = 2102;
constexpr qint32 DeleteDocument = 2103;
constexpr qint32 FetchDocument = 2110;
constexpr qint32 ListDocuments = 2111;
constexpr qint32 DecodeZip = 2198;
constexpr qint32 DecodeVin = 2199;
constexpr qint32 ErrorReport = 2301;
constexpr qint32 ServerTime = 2321;
constexpr qint32 ChangePassword = 2411;
constexpr qint32 WhyString = 2421;
constexpr qint32 UpdateOrder = 2500;
constexpr qint32 UpdatePiece = 2501;
constexpr qint32 FileListOrder = 2503;
constexpr qint32 SharedFiles = 2504;
constexpr qint32 ToolFiles = 2507;
constexpr qint32 ConnectionSettings = 4001;
} // namespace code

// Placed before and after the car id and file name when RepositoryHash builds the string it
// hashes.
const QString kRepositoryPrefix = QStringLiteral("Fk");
const QString kRepositorySuffix = QStringLiteral("Rp");

// Short builder for one named value of a request list; an empty name is used where the server
// takes values by position, as in ChangePassword.
wire::Param item(const QString &name, const wire::Value &value)
{
    return wire::Param{name, value};
}

// True only when the answer holds a "Result" entry that is not null and converts to true; a
// missing entry counts as failure, the same as a false one.
bool resultOf(const wire::ParamList &answer)
{
    const wire::Param *p = wire::findParam(answer, u"Result");
    return p && !p->value.isNull() && p->value.toBool();
}

// Accepts a letter or underscore followed by letters, digits, underscore, dollar or dot: "car.id"
// and "V$X" pass, "a b", "1x" and "id;x" fail. GetRowValueList relies on it before it pastes names
// into SQL text.
bool isIdentifier(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$.]*$"));
    return re.match(text).hasMatch();
}

} // namespace

TdmMain *dmMain()
{
    return g_dmMain;
}

// --- TdmMainBASE --------------------------------------------------------------------------

TdmMainBASE::TdmMainBASE(QObject *parent) : QObject(parent)
{
    // Starts at construction time and is replaced by the server's CONNECTTIME once
    // ApplyServerSettings receives one.
    ConnectTime = QDateTime::currentDateTime();
    FtpAddress = QStringLiteral("No URL");
    // Starts as the application name, so a WaitForReconnect that runs before any SendWhyString
    // sends the application name as the change reason.
    LastWhyString = connectionSettings().GetAppName();
}

TdmMainBASE::~TdmMainBASE()
{
    LoggedIn = false;
}

void TdmMainBASE::AfterLogin(bool) {}

void TdmMainBASE::setIniFile(std::unique_ptr<settings::IniFile> ini)
{
    m_iniFile = std::move(ini);
}

// Every base-class server request goes through here. With no socket it throws net::Error, which
// each caller's catch turns into its own failure value; otherwise the socket's requestCodedList
// returns the answer list.
wire::ParamList TdmMainBASE::requestList(qint32 code, const wire::ParamList &params)
{
    net::ClientSocket *socket = GetSocket();
    if (!socket)
        throw net::Error(QStringLiteral("Not connected to the server"));
    return socket->requestCodedList(code, params);
}

// Sends a one-way report with the client name and version, the UI's captions, the last debug line,
// the user and the domain. Nothing is sent without a connected socket, and a failed send is only
// logged, so the error being reported is not buried under a second one.
void TdmMainBASE::ReportError(const QString &context)
{
    net::ClientSocket *socket = GetSocket();
    if (!socket || !socket->isConnected())
        return;
    const TConnectionSettings &cs = connectionSettings();
    wire::ParamList list{item(QStringLiteral("ClientName"), cs.GetAppName()),
                         item(QStringLiteral("ClientVersion"), cs.GetAppVersion()),
                         item(QStringLiteral("ActiveTabCaption"),
                              m_ui ? m_ui->activeTabCaption() : QString())};
    // The window caption is added only when it is not null: with no UI the entry is left out,
    // while the tab caption is always sent, as an empty string if need be.
    const QString active = m_ui ? m_ui->activeWindowCaption() : QString();
    if (!active.isNull())
        list.append(item(QStringLiteral("ActiveWindowCaption"), active));
    // The debug log's last line; it never carries the password (the login is not logged).
    list.append(item(QStringLiteral("Last_Logit"), ucl::LastDebugLine()));
    list.append(item(QStringLiteral("UserName"), cs.GetLoginUser()));
    list.append(item(QStringLiteral("UserDomain"), cs.GetDomain()));
    // Stack is always sent empty; the Context text is what tells where the error arose.
    list.append(item(QStringLiteral("Stack"), QString()));
    list.append(item(QStringLiteral("Context"), context));
    try {
        socket->sendCodedList(code::ErrorReport, list);
    } catch (const std::exception &e) {
        qCWarning(lcDmMain) << "error report not sent:" << e.what();
    }
}

// If the send throws, the exception leaves before LastWhyString is updated. With no socket at all
// the text is still stored, so WaitForReconnect can send it once a new session exists.
void TdmMainBASE::SendWhyString(const QString &text)
{
    if (net::ClientSocket *socket = GetSocket())
        socket->sendCodedList(code::WhyString, {item(QStringLiteral("WhyString"), text)});
    LastWhyString = text;
}

// Takes the first value of the answer, not a named entry; an empty answer, a null value or an
// invalid time all fall back to ucl::UtcNow(). A failed request is not caught here and reaches the
// caller.
QDateTime TdmMainBASE::GetServerTime()
{
    const wire::ParamList answer = requestList(code::ServerTime, {});
    if (answer.isEmpty() || answer.first().value.isNull())
        return ucl::UtcNow();
    const QDateTime t = answer.first().value.toDateTime();
    return t.isValid() ? t : ucl::UtcNow();
}

// Sends the current and the new password by position. Returns the server's Result, where 0 means
// success; only then is the new password stored as the user code for later logins. A missing
// Result or any exception gives -1.
int TdmMainBASE::ChangePassword(const QString &current, const QString &newPassword)
{
    try {
        const wire::ParamList answer =
            requestList(code::ChangePassword, {item(QString(), current), item(QString(), newPassword)});
        const wire::Param *p = wire::findParam(answer, u"Result");
        if (!p || p->value.isNull())
            return -1;
        const int result = int(p->value.toInt());
        if (result == 0)
            connectionSettings().SetUserCode(newPassword);
        return result;
    } catch (const std::exception &) {
        return -1;
    }
}

// A failed request does not throw: it returns a list shaped like an error answer, with Code -1 and
// a message, so callers read a single format either way.
wire::ParamList TdmMainBASE::DecodeVin(const QString &vin)
{
    try {
        return requestList(code::DecodeVin, {item(QStringLiteral("VIN"), vin)});
    } catch (const std::exception &) {
        return {item(QStringLiteral("Code"), -1),
                item(QStringLiteral("Message"), QStringLiteral("Exception Occurred Calling Asta"))};
    }
}

// nullopt means the request itself failed. An answer that lacks the expected fields still comes
// back as a list, and DecodeZipAddress treats both cases alike by looking for the fields.
std::optional<wire::ParamList> TdmMainBASE::DecodeZip(const QString &zip)
{
    try {
        return requestList(code::DecodeZip, {item(QStringLiteral("ZIP"), zip)});
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The string hashed is prefix, decimal car id, file name and suffix: car 42 with "a.pdf" hashes
// "Fk42a.pdfRp". ListDocuments and DeleteDocument pass the car id alone and so use the
// declaration's default file name.
qint32 TdmMainBASE::RepositoryHash(qint64 carId, const QString &fileName)
{
    return ucl::StringHash(kRepositoryPrefix + QString::number(carId) + fileName +
                           kRepositorySuffix);
}

// The answer's first entry is the Result; each later entry is one document, its name the file name
// and its value an integer stored with it. files is cleared only after the server reports success,
// so on failure the caller's list stays as it was.
bool TdmMainBASE::ListDocuments(qint64 carId, const QString &objectType,
                                QList<DocumentEntry> &files)
{
    try {
        const wire::ParamList answer =
            requestList(code::ListDocuments, {item(QStringLiteral("CARID"), carId),
                                              item(QStringLiteral("ObjectType"), objectType),
                                              item(QStringLiteral("Hash"), RepositoryHash(carId))});
        if (!resultOf(answer))
            return false;
        files.clear();
        for (qsizetype i = 1; i < answer.size(); ++i) {
            // Names that docfiles::CheckedName refuses are logged and skipped, so the list holds
            // only names that later fetch and delete calls will accept.
            if (auto name = docfiles::CheckedName(answer.at(i).name))
                files.append({*name, answer.at(i).value.toInt()});
            else
                qCWarning(lcDmMain) << "repository name refused:" << answer.at(i).name;
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Fetches each name into the target at the same index, one request per file, and stops at the
// first failure; files already written stay written. Lists of different sizes fail before any
// request is made.
bool TdmMainBASE::FetchDocument(qint64 carId, const QStringList &fileNames,
                                const QString &objectType, const QStringList &targetFiles)
{
    if (fileNames.size() != targetFiles.size())
        return false;
    for (qsizetype i = 0; i < fileNames.size(); ++i) {
        const auto name = docfiles::CheckedName(fileNames.at(i));
        // The target is made absolute before the check so that a relative path is judged as it
        // will be written; a refused name or a target outside the program's own folders ends the
        // whole fetch.
        const QString target = QFileInfo(targetFiles.at(i)).absoluteFilePath();
        if (!name || !ucl::IsInsideOwnFolders(target)) {
            qCWarning(lcDmMain) << "document fetch refused for" << fileNames.at(i);
            return false;
        }
        try {
            const wire::ParamList answer = requestList(
                code::FetchDocument, {item(QStringLiteral("CARID"), carId),
                                      item(QStringLiteral("FileName"), *name),
                                      item(QStringLiteral("ObjectType"), objectType),
                                      item(QStringLiteral("Hash"), RepositoryHash(carId, *name))});
            // The hash sent includes the checked name, so it matches the exact file asked for.
            const wire::Param *stream = wire::findParam(answer, u"FileStream");
            if (!resultOf(answer) || !stream)
                return false;
            // If the folder cannot be made, the write below fails and logs why.
            QDir().mkpath(QFileInfo(target).absolutePath());
            // Written beside the target and then put in its place: a fetch that fails half
            // way leaves the copy that was there.
            QString error;
            if (!files::WriteWholeFile(target, stream->value.toBytes(), &error)) {
                qCWarning(lcDmMain).noquote() << "cannot write" << target << error;
                return false;
            }
        } catch (const std::exception &) {
            return false;
        }
    }
    return true;
}

// Uploads the files in order and stops at the first file that cannot be opened, refused answer or
// exception. Files the server accepted before the stop are still listed in storedNames and logged,
// so a false return can come with some uploads done.
bool TdmMainBASE::UploadDocument(const QString &fileType, qint64 carId,
                                 const QString &objectType, const QStringList &files,
                                 QStringList *storedNames)
{
    // Cleared so that afterwards LastFileLogError tells only of a LogFileOperation failure in this
    // call.
    LastFileLogError.clear();
    QList<QPair<QString, QString>> accepted; // local path, name stored under
    bool all = true;
    for (const QString &path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            all = false;
            break;
        }
        const QByteArray bytes = f.readAll();
        // The extension is sent with its dot: "scan.PDF" gives ".PDF", "a.tar.gz" gives ".gz", and
        // a file without a suffix sends an empty string.
        const QString suffix = QFileInfo(path).suffix();
        try {
            const wire::ParamList answer = requestList(
                code::UploadDocument,
                {item(QStringLiteral("FileStream"), bytes), item(QStringLiteral("ObjectType"), objectType),
                 item(QStringLiteral("CARID"), carId), item(QStringLiteral("FileType"), fileType),
                 item(QStringLiteral("Extension"),
                      suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix)});
            if (!resultOf(answer)) {
                all = false;
                break;
            }
            const wire::Param *stored = wire::findParam(answer, u"FileName");
            // The name the server chose is preferred; a missing or empty FileName falls back to
            // the local file name.
            accepted.append({path, stored && !stored->value.toText().isEmpty()
                                       ? stored->value.toText()
                                       : QFileInfo(path).fileName()});
        } catch (const std::exception &) {
            all = false;
            break;
        }
    }
    for (const auto &[path, name] : std::as_const(accepted)) {
        if (storedNames)
            storedNames->append(name);
        // The log result is not checked here; a failed log shows only in LastFileLogError.
        LogFileOperation(QStringLiteral("ADD"), carId, fileType, name, QFileInfo(path).size(),
                         objectType, QString());
    }
    return all;
}

// The server stores the file under its local name, with no file type or extension, unlike
// UploadDocument; the log entry is written only after a successful answer.
bool TdmMainBASE::UploadNamedFile(qint64 carId, const QString &filePath,
                                  const QString &objectType)
{
    LastFileLogError.clear();
    QFile f(filePath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QFileInfo fi(filePath);
    try {
        const wire::ParamList answer =
            requestList(code::UploadNamedFile, {item(QStringLiteral("FileStream"), f.readAll()),
                                                item(QStringLiteral("CARID"), carId),
                                                item(QStringLiteral("FileName"), fi.fileName()),
                                                item(QStringLiteral("ObjectType"), objectType)});
        if (!resultOf(answer))
            return false;
    } catch (const std::exception &) {
        return false;
    }
    LogFileOperation(QStringLiteral("ADD"), carId, QString(), fi.fileName(), fi.size(), objectType,
                     QString());
    return true;
}

// The name is checked before any request, and the log entry records a size of 0 because the file
// is gone.
bool TdmMainBASE::DeleteDocument(qint64 carId, const QString &fileName,
                                 const QString &objectType)
{
    LastFileLogError.clear();
    const auto name = docfiles::CheckedName(fileName);
    if (!name)
        return false;
    try {
        const wire::ParamList answer =
            requestList(code::DeleteDocument, {item(QStringLiteral("CARID"), carId),
                                               item(QStringLiteral("FileName"), *name),
                                               item(QStringLiteral("ObjectType"), objectType),
                                               item(QStringLiteral("Hash"), RepositoryHash(carId))});
        if (!resultOf(answer))
            return false;
    } catch (const std::exception &) {
        return false;
    }
    LogFileOperation(QStringLiteral("DELETE"), carId, QString(), *name, 0, objectType, QString());
    return true;
}

// --- TdmMain --------------------------------------------------------------------------------

TdmMain::TdmMain(QObject *parent, const QString &iniFileName) : TdmMainBASE(parent)
{
    // Builds the socket, timers, update service, signal links and datasets, and publishes the
    // instance through g_dmMain last. Nothing connects to the server until Activate is called.
    setObjectName(QStringLiteral("dmMain"));
    ProgramFile = ucl::ProgramFileName();
    // With no ini name the program's own ini is used; only a named ini is asked to report failed
    // writes.
    if (iniFileName.isEmpty()) {
        setIniFile(std::make_unique<settings::IniFile>(ucl::ProgramIni()));
    } else {
        auto ini = std::make_unique<settings::IniFile>(iniFileName);
        ini->SetReportWriteFailures(true);
        setIniFile(std::move(ini));
    }

    AstaClient = new net::ClientSocket(this);
    AstaClient->setObjectName(QStringLiteral("AstaClient"));

    // Each timer is a child of this object and is deleted with it; intervals are in milliseconds.
    // The 1 ms timers run their handler from the event loop soon after they are started rather
    // than inside the code that starts them.
    auto timer = [this](const char *name, int interval) {
        auto *t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(interval);
        return t;
    };
    // One interval without an answer to the last ping drops the connection (see
    // tmrHeartBeatTimer).
    tmrHeartBeat = timer("tmrHeartBeat", 60000);
    tmrReconnect = timer("tmrReconnect", 1);
    // Two seconds unless a forced-close broadcast sets its own delay.
    tmrTerminate = timer("tmrTerminate", 2000);
    tmrEncComp = timer("tmrEncComp", 1);
    UpdateTimer = timer("UpdateTimer", 1);
    connect(tmrHeartBeat, &QTimer::timeout, this, &TdmMain::tmrHeartBeatTimer);
    connect(tmrReconnect, &QTimer::timeout, this, &TdmMain::tmrReconnectTimer);
    connect(tmrTerminate, &QTimer::timeout, this, &TdmMain::tmrTerminateTimer);
    connect(tmrEncComp, &QTimer::timeout, this, &TdmMain::tmrEncCompTimer);
    connect(UpdateTimer, &QTimer::timeout, this, &TdmMain::UpdateTimerTimer);
    Updates = new TUpdateService(this);
    // Single shot after five minutes; its timeout calls answerTimeout with no argument, while a
    // lost connection calls it early with a reason.
    tmrAnswer = timer("tmrAnswer", 300000);
    tmrAnswer->setSingleShot(true);
    connect(tmrAnswer, &QTimer::timeout, this, [this] { answerTimeout(); });
    ProgramPath = QCoreApplication::applicationFilePath();
    // The command line without the program name, kept with ProgramPath for a restart. startProgram
    // is held as a function object and starts a detached process whose working folder is the
    // program's own.
    RestartArguments = QCoreApplication::arguments().mid(1);
    startProgram = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath());
    };

    // Socket events are handled after the socket's own handler has returned, so that no
    // dialog or nested wait runs inside a socket event.
    connect(AstaClient, &net::ClientSocket::loginVerdict, this,
            [this](bool accepted, const QString &text, const wire::ParamList &info) {
                // A missing Temporary entry counts as false, so such a refusal is treated as
                // final.
                const wire::Param *temporary = wire::findParam(info, u"Temporary");
                AstaClientLoginAttempt(accepted, text, temporary && temporary->value.toBool());
            }, Qt::QueuedConnection);
    // Shown at once: the wait cursor belongs to the wait that is going on now.
    connect(AstaClient, &net::ClientSocket::serverWaitChanged, this, [this](bool waiting) {
        if (m_ui)
            m_ui->serverWaiting(waiting);
    });
    // While a request waits and the connection is gone, the socket calls this waiter; it returns
    // true once a new login has succeeded and false to give up.
    AstaClient->setReconnectWaiter([this] { return WaitForReconnect(); });
    connect(AstaClient, &net::ClientSocket::codedMessage, this, &TdmMain::AstaClientCodedMessage,
            Qt::QueuedConnection);
    connect(AstaClient, &net::ClientSocket::codedParamList, this,
            [this](qint32 c, const wire::ParamList &params, quint64) {
                AstaClientCodedParamList(c, params);
            }, Qt::QueuedConnection);
    connect(AstaClient, &net::ClientSocket::serverBroadcast, this, &TdmMain::HandleBroadcast,
            Qt::QueuedConnection);
    connect(AstaClient, &net::ClientSocket::disconnected, this, &TdmMain::AstaClientDisconnect,
            Qt::QueuedConnection);
    connect(AstaClient, &net::ClientSocket::errorOccurred, this, &TdmMain::AstaClientError,
            Qt::QueuedConnection);
    // The argument order differs between the two receivers: ShowUpdateProgress takes the received
    // count first, onProgress takes the total first.
    connect(AstaClient, &net::ClientSocket::readProgress, this,
            [this](qint64 total, qint64 received) {
                // While an update runs its window shows what arrives.
                if (IsUpdateWindowShown())
                    ShowUpdateProgress(received, total);
                else if (onProgress)
                    onProgress(total, received);
            });

    // Every dataset uses the socket as its transport, belongs to this object and is read-only; an
    // empty SQL leaves the statement unset, as for qryTemp.
    auto dataset = [this](const char *name, const QString &sql) {
        auto *d = new net::Dataset(static_cast<net::IDataTransport *>(AstaClient), this);
        d->setObjectName(QLatin1String(name));
        d->setReadOnly(true);
        if (!sql.isEmpty())
            d->setSql(sql);
        return d;
    };
    qryTemp = dataset("qryTemp", QString());
    qryAppInfo = dataset("qryAppInfo",
                         QStringLiteral("Select * \r\nfrom APPS\r\nWhere Upper(AppName) = Upper(:AppName)"));
    // One row per role the user holds in the given application, found through App_Access; user
    // name and login domain are compared without case.
    qryUserInfo = dataset(
        "qryUserInfo",
        QStringLiteral("  Select U.*, R.ID As RoleID, R.Role, R.Tabs, R.External As RoleExternal\r\n"
                       "from App_Users U, App_Roles R, Apps A, App_Access AA\r\n"
                       "Where A.ID=:AppID\r\n"
                       "And A.ID = AA.AppID\r\n"
                       "And U.ID = AA.UserID\r\n"
                       "And R.ID = AA.RoleID\r\n"
                       "And Upper(U.UserName)=Upper(:UserName)\r\n"
                       "And Upper(U.LoginDomain)=Upper(:LoginDomain)"));
    qryAppUsers = dataset(
        "qryAppUsers",
        QStringLiteral("Select * from vw_hw_application_users \r\n"
                       "where appid = :appid and enabled = 1 and upper(logindomain) = "
                       "upper(:logindomain)\r\norder by fullname "));
    qryNetwork = dataset("qryNetwork",
                         QStringLiteral("select * \r\nfrom nw_network \r\nwhere code = upper( :logindomain)"));
    qryOrgBoxType = dataset("qryOrgBoxType",
                            QStringLiteral("select id, upper(name) name\r\nfrom nw_orgbox_type\r\norder by id"));
    qryScanOptions = dataset("qryScanOptions",
                             QStringLiteral("select * from qv_string\r\nwhere stringtype = 32 and skey = "
                                            ":domain_name\r\norder by sdesc"));
    adsDamage = dataset("adsDamage", QStringLiteral("select * from cardamage order by upper(name)"));

    // Set only once everything above exists, so dmMain() does not hand out an instance whose
    // members are still missing.
    g_dmMain = this;
}

TdmMain::~TdmMain()
{
    LoggedIn = false;
    // Cleared only if this is still the registered instance, so destroying an older instance after
    // a newer one was built leaves the newer one in place.
    if (g_dmMain == this)
        g_dmMain = nullptr;
}

// Unlike the member datasets it has no parent: the returned unique_ptr owns it and frees it when
// it goes out of scope.
std::unique_ptr<net::Dataset> TdmMain::NewDataset(const QString &sql) const
{
    auto d = std::make_unique<net::Dataset>(static_cast<net::IDataTransport *>(AstaClient));
    d->setReadOnly(true);
    if (!sql.isEmpty())
        d->setSql(sql);
    return d;
}

void TdmMain::Activate()
{
    AstaClientCustomConnect();
}

void TdmMain::Disconnect()
{
    // The heartbeat is stopped first so that no ping is sent after the close.
    tmrHeartBeat->stop();
    AstaClient->disconnectFromServer();
}

// Builds the socket settings from the connection settings and the ini, then starts a login. It
// serves the first connect and every reconnect, so the ini's security and timeout values are read
// afresh on each attempt.
void TdmMain::AstaClientCustomConnect()
{
    const TConnectionSettings &cs = connectionSettings();
    if (ucl::IsFileLocked(QCoreApplication::applicationFilePath())) {
        // Another workstation is replacing the program file: end without logging in.
        if (m_ui) {
            m_ui->error(cs.GetAppName(), QStringLiteral(
                "Application file is being updated, come back in a couple of minutes."));
            m_ui->terminate();
        }
        return;
    }

    // Both flags are reset so that only this attempt's verdict decides how the next disconnect is
    // handled.
    LoginRefused = false;
    LoginUnavailable = false;
    net::ConnectionSettings s = AstaClient->settings();
    s.host = cs.GetHost();
    s.port = quint16(cs.GetPort());
    settings::IniFile *ini = iniFile();
    // A non-empty FK_CA_FILE in the environment takes the place of the ini's CAFile.
    const QString envCa = qEnvironmentVariable("FK_CA_FILE");
    s.caFile = envCa.isEmpty() ? ini->ReadString(QStringLiteral("Security"), QStringLiteral("CAFile"))
                               : envCa;
    s.pinnedCertificateFile =
        ini->ReadString(QStringLiteral("Security"), QStringLiteral("PinnedCertificate"));
    s.peerName = ini->ReadString(QStringLiteral("Security"), QStringLiteral("PeerName"));
    s.plainTcp = ini->ReadBool(QStringLiteral("Security"), QStringLiteral("PlainTcp"), false);
    // Seconds a request may go without any answer from the server before it fails.
    s.requestTimeoutMs =
        1000 * qMax(1, ini->ReadInteger(QStringLiteral("Connection"), QStringLiteral("RequestTimeout"),
                                        kDefaultRequestTimeoutSeconds));
    AstaClient->setSettings(s);

    net::LoginInfo login;
    login.program = ProgramFile;
    login.version = cs.GetAppVersion();
    login.adapters = net::ClientSocket::adapterAddresses();
    if (cs.ShowLogin()) {
        login.user = cs.GetDomain() + QLatin1Char('\\') + cs.GetLoginUser();
        login.password = cs.GetUserCode();
    }
    ucl::DebugLog(QStringLiteral("Connecting"), cs.GetHost() + QLatin1Char(':') +
                                                    QString::number(cs.GetPort()));
    try {
        AstaClient->connectToServer(login);
    } catch (const net::Error &e) {
        // The security settings cannot be used (an unreadable certificate file): no
        // connection can be verified, so the program ends instead of retrying.
        ucl::DebugLog(QStringLiteral("Cannot connect"), e.text());
        if (m_ui) {
            m_ui->error(cs.GetAppName(), e.text());
            m_ui->terminate();
        }
    }
}

// Sorts a verdict into accepted, refused for good, or refused for now; qvApplication().ID != 0
// stands for an earlier completed login. A first login refused with Temporary set gives
// LoginRefused true, since ID is still 0; the same refusal after a login gives LoginUnavailable
// true and keeps reconnecting.
void TdmMain::AstaClientLoginAttempt(bool accepted, const QString &reason, bool temporary)
{
    // Once the program has logged in, a server that cannot reach its database is treated
    // like a server that cannot be reached: the reconnecting goes on.
    LoginUnavailable = !accepted && temporary && qvApplication().ID != 0;
    LoginRefused = !accepted && !LoginUnavailable;
    if (accepted) {
        // A ping left unanswered on the old connection must not count against the new one.
        HeartBeatPending = false;
        LastConnectionError.clear();
        if (Reconnecting) {
            Reconnecting = false;
            if (m_ui)
                m_ui->closeReconnect();
        }
    } else if (qvApplication().ID != 0 && !LoginUnavailable) {
        // A reconnect the server refused: the login handler asks the user what to do.
        LastConnectionError = QStringLiteral("The server refused the login: %1").arg(reason);
        Reconnecting = false;
        if (m_ui && m_ui->reconnectShowing())
            m_ui->reconnectRefused(LastConnectionError);
    } else if (LoginUnavailable) {
        ucl::DebugLog(QStringLiteral("Login refused for now"), reason);
        LastConnectionError = QStringLiteral("The server cannot reach its database at the moment.");
        // The attempt is over: the close that follows goes on to the next step.
        Reconnecting = false;
    }
    // Emitted for every verdict, whichever case above was taken.
    emit loginAttempt(accepted, reason);
}

// Clears an earlier abandon so waiting requests may wait again, and sets Reconnecting so that a
// disconnect during this attempt does not start tmrReconnect as well.
void TdmMain::ReconnectNow()
{
    m_reconnectAbandoned = false;
    Reconnecting = true;
    AstaClientCustomConnect();
}

// Runs a nested event loop until a login is accepted, the reconnect is abandoned or the
// application quits. Returns false at once without a UI, when the UI does not wait for reconnects,
// after an abandon, or while the application closes down.
bool TdmMain::WaitForReconnect()
{
    if (!m_ui || !m_ui->waitsForReconnect() || m_reconnectAbandoned || QCoreApplication::closingDown())
        return false;
    // The nested loop can run code that deletes this object; the guard is checked before any
    // member is touched afterwards.
    QPointer<TdmMain> self(this);
    if (!AstaClient->isLoggedIn()) {
        qCInfo(lcDmMain) << "a request waits for the connection to come back";
        QEventLoop loop;
        // A refused verdict keeps the loop running, so the wait lasts until a success, an abandon
        // or quitting.
        connect(AstaClient, &net::ClientSocket::loginVerdict, &loop, [&loop](bool accepted) {
            if (accepted)
                loop.quit();
        });
        connect(this, &TdmMain::reconnectAbandoned, &loop, &QEventLoop::quit);
        connect(qApp, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!self || m_reconnectAbandoned || !AstaClient->isLoggedIn())
        return false;
    // The server's session is a new one: the change reason in force goes first, so that
    // the repeated request is logged under it.
    try {
        AstaClient->sendCodedList(code::WhyString, {item(QStringLiteral("WhyString"), LastWhyString)});
    } catch (const std::exception &e) {
        qCWarning(lcDmMain) << "change reason not sent again:" << e.what();
    }
    return true;
}

// Only the first call emits; the flag stays set until ReconnectNow clears it, so later waits give
// up at once.
void TdmMain::AbandonReconnect()
{
    if (m_reconnectAbandoned)
        return;
    m_reconnectAbandoned = true;
    emit reconnectAbandoned();
}

// Any heartbeat message clears the pending mark; one arriving while the heartbeat timer is stopped
// also starts it, so pings resume after a reconnect once the server has sent its first heartbeat.
void TdmMain::AstaClientCodedMessage(qint32 c, const QString &)
{
    if (c != code::HeartBeat)
        return;
    HeartBeatPending = false;
    if (!tmrHeartBeat->isActive())
        tmrHeartBeat->start();
}

// Ticks alternate in effect: a tick with nothing pending sends a ping and marks it, and the next
// tick finds it still pending only if no heartbeat message came in between. Ping at 0 s, no
// answer, drop at 60 s.
void TdmMain::tmrHeartBeatTimer()
{
    if (HeartBeatPending) {
        // No answer for a whole interval: the connection is as good as lost. It is dropped
        // and the program reconnects as after any other loss; the user's work stays open.
        tmrHeartBeat->stop();
        HeartBeatPending = false;
        ucl::DebugLog(QStringLiteral("Heartbeat not answered"));
        AstaClient->drop(QStringLiteral("The server has not answered for a minute."));
        return;
    }
    HeartBeatPending = true;
    try {
        AstaClient->sendCodedText(code::HeartBeat, QStringLiteral("HeartBeat"));
    } catch (const std::exception &e) {
        if (m_ui)
            m_ui->error(connectionSettings().GetAppName(),
                        QStringLiteral("Problem Handling HeartBeat to Server: ") +
                            QString::fromUtf8(e.what()));
    }
}

// Decides whether a lost connection starts the reconnect timer: not after a refused login, and not
// while an attempt started by this object is under way; with the reconnect dialog open it always
// restarts the dialog's countdown.
void TdmMain::AstaClientDisconnect(const QString &reason)
{
    tmrHeartBeat->stop();
    // An answer the update waits for cannot come on this connection any more.
    if (awaitingAnswer())
        answerTimeout(QStringLiteral("The connection to the server was lost."));
    // After a refused login the server closes the connection: it answered, nothing is lost.
    if (LoginRefused)
        return;
    // A refusal for now has already written its own message, which the close's reason must not
    // replace.
    if (!LoginUnavailable && !reason.isEmpty())
        LastConnectionError = reason;
    // The open reconnect dialog made this attempt: it counts down to the next one.
    if (m_ui && m_ui->reconnectShowing()) {
        tmrReconnect->start();
        return;
    }
    if (!Reconnecting)
        tmrReconnect->start();
}

// Unlike a disconnect, an error always overwrites LastConnectionError and, unless the login was
// refused, starts tmrReconnect even while Reconnecting is set.
void TdmMain::AstaClientError(const QString &text)
{
    ucl::DebugLog(QStringLiteral("Socket error"), text);
    tmrHeartBeat->stop();
    if (awaitingAnswer())
        answerTimeout(text);
    LastConnectionError = text;
    AstaClient->disconnectFromServer();
    if (!LoginRefused)
        tmrReconnect->start();
}

void TdmMain::tmrReconnectTimer()
{
    // Stopped at once, so each start of the timer gives exactly one attempt.
    tmrReconnect->stop();
    if (m_ui && m_ui->reconnectShowing()) {
        // The dialog makes the attempts while it is open: it says why this one failed and
        // counts down to the next, instead of being closed and shown again.
        Reconnecting = false;
        m_ui->reconnectFailed(LastConnectionError);
        return;
    }
    // Beeps on each tick that is not handled by an open dialog.
    if (m_ui)
        m_ui->beep();
    // With the tag at 0, ticks alternate: a silent reconnect (tag becomes 1), then if that fails
    // the reconnect dialog (tag back to 0), then a silent reconnect again.
    const int tag = ReconnectTag;
    ReconnectTag = 1 - ReconnectTag;
    if (tag == 0) {
        Reconnecting = true;
        AstaClientCustomConnect();
    } else if (m_ui) {
        Reconnecting = false;
        m_ui->showReconnect();
    }
}

void TdmMain::tmrTerminateTimer()
{
    // Stopped first so the close request is made only once, even with a two-second interval
    // repeating.
    tmrTerminate->stop();
    ucl::DebugLog(QStringLiteral("Shutting Down the Application"));
    if (m_ui)
        m_ui->closeMainWindow();
}

// A broadcast can arrive while an earlier one is still being applied; it is queued and applied in
// arrival order once that one returns. The bool stored with each entry marks a forced close whose
// timer already started on arrival.
void TdmMain::HandleBroadcast(const QString &text)
{
    if (m_inBroadcast) {
        // Its dialog waits for the open one, but a forced close does not: the program
        // closes on time even while nobody answers the open dialog.
        const QStringList items = ucl::FromCommaText(text);
        const bool forcedClose = items.value(2).trimmed().toInt() == 2;
        if (forcedClose)
            startForcedClose(items.value(1).trimmed().toInt());
        m_broadcastQueue.append({text, forcedClose});
        return;
    }
    m_inBroadcast = true;
    applyBroadcast(text, false);
    // The loop also takes entries queued while it runs, so m_inBroadcast is cleared only with the
    // queue empty.
    while (!m_broadcastQueue.isEmpty()) {
        const auto [next, closing] = m_broadcastQueue.takeFirst();
        applyBroadcast(next, closing);
    }
    m_inBroadcast = false;
}

void TdmMain::startForcedClose(int seconds)
{
    // Without a positive number of seconds the program closes at once.
    tmrTerminate->setInterval(qMax(0, seconds) * 1000);
    // Starting again replaces any earlier countdown: 30 gives 30000 ms, while 0 or -5 give 0 ms.
    tmrTerminate->start();
}

// A broadcast is comma text "message,seconds,kind"; missing or non-numeric parts read as 0, so a
// bare message is kind 0 without a countdown. "Back soon,30,0" shows a 30-second countdown.
void TdmMain::applyBroadcast(const QString &text, bool closeStarted)
{
    const QStringList items = ucl::FromCommaText(text);
    const QString message = items.value(0);
    const int seconds = items.value(1).trimmed().toInt();
    const int kind = items.value(2).trimmed().toInt();
    const QString caption = connectionSettings().GetAppName();
    switch (kind) {
    case 0:
        if (!m_ui)
            return;
        if (seconds != 0)
            m_ui->countDown(message, seconds);
        else
            m_ui->information(caption, message);
        return;
    case 1:
        // When the UI's maintenance handling returns true, the program closes after two seconds.
        if (m_ui && m_ui->serverMaintenance(message, seconds)) {
            // The program closes 2 s later, whatever an earlier forced close set.
            tmrTerminate->setInterval(2000);
            tmrTerminate->start();
        }
        return;
    case 2:
        // closeStarted is true for a queued forced close whose timer started on arrival, so the
        // time spent waiting in the queue does not push the close back.
        if (!closeStarted)
            startForcedClose(seconds);
        if (m_ui)
            m_ui->information(caption, message + QStringLiteral("\nProgram will automatically close in ") +
                                           QString::number(seconds) + QStringLiteral(" sec."));
        return;
    default:
        if (m_ui)
            m_ui->warning(caption, QStringLiteral("Unknown broadcasted message from the server"));
    }
}

// Dispatches server-initiated lists by code; unknown codes are ignored.
void TdmMain::AstaClientCodedParamList(qint32 c, const wire::ParamList &params)
{
    switch (c) {
    case code::UpdateOrder:
    case code::FileListOrder:
        // Obeyed only before the first login has completed, and only the first of a run.
        if (qvApplication().ID != 0 || m_orderTaken)
            return;
        m_orderTaken = true;
        // The order and the socket it came on are kept for the update handling that UpdateTimer
        // and the update service run.
        PendingOrderId = c;
        PendingOrder = params;
        OrderSocket = AstaClient;
        Updates->begin();
        UpdateTimer->start();
        emit updateOrderReceived(c);
        return;
    case code::UpdatePiece:
        GetBinaryFiles(params);
        return;
    case code::SharedFiles:
        SaveSharedFiles(params);
        return;
    case code::ToolFiles:
        SaveToolFiles(params);
        return;
    case code::ConnectionSettings:
        ApplyServerSettings(params);
        return;
    default:
        return;
    }
}

// Takes what the server sends about the session and answers through tmrEncComp, so the reply goes
// out on the timer's next tick, after this handler has returned.
void TdmMain::ApplyServerSettings(const wire::ParamList &params)
{
    // The socket's own compression is never user-defined here, so none is wanted.
    CompressionWanted = false;
    if (const wire::Param *p = wire::findParam(params, u"CONNECTTIME"))
        ConnectTime = p->value.toDateTime();
    if (const wire::Param *p = wire::findParam(params, u"ENCRYPTION"))
        EncryptionMode = int(p->value.toInt());
    if (const wire::Param *p = wire::findParam(params, u"AlternateConnections")) {
        // Alternate servers are taken only from a connection whose server was verified.
        if (AstaClient->settings().plainTcp) {
            qCWarning(lcDmMain) << "alternate servers ignored on an unverified connection";
        } else {
            settings::IniFile *ini = iniFile();
            const QString section = QStringLiteral("AlternateConnections");
            // The section is erased before writing, so the server's list replaces the stored one;
            // a value with no usable lines leaves the section empty.
            ini->EraseSection(section);
            const QStringList lines =
                p->value.toText().split(QRegularExpression(QStringLiteral("[\r\n]+")),
                                        Qt::SkipEmptyParts);
            for (const QString &line : lines) {
                // A line needs a key before "=": "a=b" is written, while "=b" and "ab" are
                // skipped; key and value are trimmed.
                const qsizetype eq = line.indexOf(QLatin1Char('='));
                if (eq <= 0)
                    continue;
                try {
                    ini->WriteString(section, line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
                } catch (const std::invalid_argument &e) {
                    qCWarning(lcDmMain) << "alternate server line ignored:" << e.what();
                }
            }
            try {
                ini->UpdateFile();
            } catch (const std::runtime_error &e) {
                // Told to the user once (the settings file reports it); the list stays in
                // memory for this run and the connection goes on.
                qCWarning(lcDmMain) << "alternate servers not saved:" << e.what();
            }
        }
    }
    tmrEncComp->start();
}

void TdmMain::tmrEncCompTimer()
{
    tmrEncComp->stop();
    try {
        // Always answers with COMPRESSION false, as set by ApplyServerSettings; a failed send is
        // only logged.
        AstaClient->sendCodedList(code::ConnectionSettings,
                                  {item(QStringLiteral("COMPRESSION"), CompressionWanted)});
    } catch (const std::exception &e) {
        qCWarning(lcDmMain) << "connection settings reply not sent:" << e.what();
    }
}

// --- SQL services -------------------------------------------------------------------------

qint64 TdmMain::ExecuteSql(const QString &sql, const net::Params &params)
{
    // Parameters are bound by name with their declared types; the statement's result from execSql
    // is returned as it comes.
    auto d = NewDataset(sql);
    for (const net::Param &p : params)
        d->setParam(p.name, p.value, p.type);
    return d->execSql();
}

qint64 TdmMain::QueryInteger(const QString &sql, const net::Params &params)
{
    auto d = NewDataset(sql);
    for (const net::Param &p : params)
        d->setParam(p.name, p.value, p.type);
    d->open();
    // Only the first column of the first row is read; no row, no column or a null all give 0, the
    // same as a stored 0.
    if (d->isEmpty() || d->fieldCount() == 0 || d->field(0).isNull())
        return 0;
    return d->field(0).asInteger();
}

QStringList TdmMain::QueryRowValueList(const QString &sql, const net::Params &params)
{
    auto d = NewDataset(sql);
    for (const net::Param &p : params)
        d->setParam(p.name, p.value, p.type);
    d->open();
    QStringList values;
    // Only the first row is read, each column as a string in column order; a query with no row
    // gives an empty list.
    if (d->isEmpty())
        return values;
    for (int i = 0; i < d->fieldCount(); ++i)
        values.append(d->field(i).asString());
    return values;
}

QString TdmMain::QueryRowValues(const QString &sql, const net::Params &params)
{
    // Columns 7 and "Red" give "7,Red".
    return QueryRowValueList(sql, params).join(QLatin1Char(','));
}

QStringList TdmMain::GetRowValueList(const QStringList &columns, const QString &table, qint64 id)
{
    // Names cannot be bound as parameters, so they are checked and pasted in, and only the id is
    // bound. An empty column list or any failing name throws before a query runs. {"vin","color"},
    // "cars" gives "select vin,color from cars where id = :id".
    if (!isIdentifier(table) || columns.isEmpty() ||
        !std::all_of(columns.begin(), columns.end(), isIdentifier))
        throw net::Error(QStringLiteral("Invalid column or table name"));
    net::Params params;
    params.setValue(QStringLiteral("id"), id, net::FieldType::Integer);
    return QueryRowValueList(QStringLiteral("select %1 from %2 where id = :id")
                                 .arg(columns.join(QLatin1Char(',')), table),
                             params);
}

QString TdmMain::GetRowValues(const QStringList &columns, const QString &table, qint64 id)
{
    return GetRowValueList(columns, table, id).join(QLatin1Char(','));
}

// Adds one action per row, captioned from sDesc and carrying sValue as status tip, tooltip and
// data; onClick receives the triggered action. The action is the connection's context, so the link
// ends when the action is deleted.
void TdmMain::BuildMenuFromStrings(const QString &sql, const net::Params &params, QMenu *menu,
                                   const std::function<void(QAction *)> &onClick)
{
    auto d = NewDataset(sql);
    for (const net::Param &p : params)
        d->setParam(p.name, p.value, p.type);
    // The menu's window may close while the rows are on their way.
    const QPointer<QMenu> target(menu);
    d->open();
    if (!target)
        return;
    for (d->first(); !d->eof(); d->next()) {
        QAction *a = menu->addAction(d->fieldByName(u"sDesc").asString());
        const QString hint = d->fieldByName(u"sValue").asString();
        a->setStatusTip(hint);
        a->setToolTip(hint);
        a->setData(hint);
        if (onClick)
            connect(a, &QAction::triggered, a, [a, onClick] { onClick(a); });
    }
}

// Inserts one row per file operation; every text value is upper-cased and the date is the
// database's sysdate. A failure is not thrown: it goes to the debug log and to LastFileLogError, a
// net::Error by its text and anything else by what().
bool TdmMain::LogFileOperation(const QString &operation, qint64 carId, const QString &fileType,
                               const QString &fileName, qint64 fileSize, const QString &folder,
                               const QString &folderPrefix)
{
    const TConnectionSettings &cs = connectionSettings();
    try {
        auto d = NewDataset(QStringLiteral(
            "insert into app_scanned_images (app_name,domain_name,user_name,action,car_id,"
            "file_type,file_name,  file_size,directory,directory_prefix,action_date) values "
            "(:ProgName,:Domain,:UserName,:Oper,:CarID,:FileType,:FileName,  :FileSize,"
            ":Directory,:DirPrefix,sysdate)"));
        d->setParam(QStringLiteral("ProgName"), cs.GetAppName().toUpper(), net::FieldType::Text);
        d->setParam(QStringLiteral("Domain"), cs.GetDomain().toUpper(), net::FieldType::Text);
        d->setParam(QStringLiteral("UserName"), cs.GetLoginUser().toUpper(), net::FieldType::Text);
        d->setParam(QStringLiteral("Oper"), operation.toUpper(), net::FieldType::Text);
        d->setParam(QStringLiteral("CarID"), carId, net::FieldType::Integer);
        d->setParam(QStringLiteral("FileType"), fileType.toUpper(), net::FieldType::Text);
        d->setParam(QStringLiteral("FileName"), fileName.toUpper(), net::FieldType::Text);
        d->setParam(QStringLiteral("FileSize"), fileSize, net::FieldType::Integer);
        d->setParam(QStringLiteral("Directory"), folder.toUpper(), net::FieldType::Text);
        d->setParam(QStringLiteral("DirPrefix"), folderPrefix.toUpper(), net::FieldType::Text);
        d->execSql();
        return true;
    } catch (const std::exception &e) {
        ucl::DebugLog(QStringLiteral("Failed to log the file upload operation...: %1, %2, %3, %4")
                          .arg(carId)
                          .arg(fileType, fileName, folder));
        const auto *netError = dynamic_cast<const net::Error *>(&e);
        LastFileLogError = netError ? netError->text() : QString::fromUtf8(e.what());
        return false;
    }
}

// --- Folders and registry -------------------------------------------------------------------

QString TdmMain::GetReportsFolder()
{
    // "Shared\Reports\" under the program's folder, found whatever the letter case.
    return ucl::FindPathNoCase(QCoreApplication::applicationDirPath(),
                               {QStringLiteral("Shared"), QStringLiteral("Reports")}) +
           QLatin1Char('/');
}

// Built from a fixed root and the program file's name, so programs with different file names keep
// separate keys.
QString TdmMain::GetRegistryRoot()
{
    return QStringLiteral("Software\\Mossbridge\\") + ucl::ProgramFileName();
}

void TdmMain::ResetGridSettings(bool shiftDown)
{
    // Grid settings are deleted only when shiftDown is true; otherwise the call does nothing.
    if (shiftDown)
        DeleteRegistryTree(QStringLiteral("\\GridSettings"));
}

void TdmMain::DeleteRegistryTree(const QString &key)
{
    settings::Registry reg = ucl::ProgramRegistry();
    QString path = key;
    // Leading separators are stripped because the key is taken below the program's own registry
    // root: "\GridSettings" becomes "GridSettings". sync writes the deletion out at once.
    while (path.startsWith(QLatin1Char('\\')) || path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    reg.deleteKey(path);
    reg.sync();
}

// --- Services ---------------------------------------------------------------------------------

bool TdmMain::DecodeZipAddress(const QString &zip, QString &city, QString &county, QString &state)
{
    // The outputs are cleared first so that a failure leaves them empty.
    city.clear();
    county.clear();
    state.clear();
    const std::optional<wire::ParamList> answer = DecodeZip(zip);
    const wire::Param *c = answer ? wire::findParam(*answer, u"city") : nullptr;
    const wire::Param *n = answer ? wire::findParam(*answer, u"county") : nullptr;
    const wire::Param *s = answer ? wire::findParam(*answer, u"state") : nullptr;
    // All of city, county and state must be present; a failed request or any missing field shows
    // one message and returns false.
    if (!c || !n || !s) {
        if (m_ui)
            m_ui->information(connectionSettings().GetAppName(),
                              QStringLiteral("Cannot decode ZIP: %1").arg(zip));
        return false;
    }
    city = c->value.toText();
    county = n->value.toText();
    state = s->value.toText();
    return true;
}

QUrl TdmMain::MapUrl(const QString &address, const QString &city, const QString &state,
                     const QString &zip)
{
    // The provider name selects a template from the database strings by its upper-case form; a
    // failed or empty lookup falls back to a built-in template on the provider's host.
    const QString provider = iniFile()->ReadString(QStringLiteral("General"), QStringLiteral("MapProvider"),
                                                   QStringLiteral("maps.example.com"));
    net::Params params;
    params.setValue(QStringLiteral("skey"), QStringLiteral("*"), net::FieldType::Text);
    params.setValue(QStringLiteral("sdesc"), provider.toUpper(), net::FieldType::Text);
    QString tmpl;
    try {
        tmpl = QueryRowValues(QStringLiteral("select svalue from qv_string where stringtype=24 and "
                                             "skey=:skey and Upper(sdesc)=:sdesc and rownum=1"),
                              params);
    } catch (const std::exception &e) {
        qCWarning(lcDmMain) << "map template not read:" << e.what();
    }
    if (tmpl.isEmpty())
        tmpl = QStringLiteral("https://") + provider +
               QStringLiteral("/maps/map.adp?country=US&countryid=250&addtohistory=&address=%s"
                              "&city=%s&state=%s&zipcode=%s&submit=Get+Map");
    // Each placeholder takes one value, form-encoded (a blank as "+"); values never add
    // placeholders of their own.
    const QStringList values{address, city, state, zip};
    QString out;
    qsizetype next = 0;
    // Placeholders are filled left to right; a fifth or later "%s" gets an empty string, since
    // values.value returns one past the end. "1 Main St" becomes "1+Main+St" and "&" becomes
    // "%26"; a "%" not followed by "s" is copied as it is.
    for (qsizetype i = 0; i < tmpl.size(); ++i) {
        if (tmpl.at(i) == QLatin1Char('%') && i + 1 < tmpl.size() && tmpl.at(i + 1) == QLatin1Char('s')) {
            QString v = QString::fromLatin1(QUrl::toPercentEncoding(values.value(next++), " "));
            v.replace(QLatin1Char(' '), QLatin1Char('+'));
            out += v;
            ++i;
        } else {
            out += tmpl.at(i);
        }
    }
    // Strict parsing leaves a malformed result invalid, which ShowMap then refuses.
    return QUrl(out, QUrl::StrictMode);
}

void TdmMain::ShowMap(const QString &address, const QString &city, const QString &state,
                      const QString &zip)
{
    const QUrl url = MapUrl(address, city, state, zip);
    const QString scheme = url.scheme().toLower();
    // Only http and https addresses are handed to the desktop; anything else gets a warning.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        if (m_ui)
            m_ui->warning(connectionSettings().GetAppName(),
                          QStringLiteral("The map address is not a web address."));
        return;
    }
    QDesktopServices::openUrl(url);
}

void TdmMain::TakeNetworkSettings()
{
    // Copies the current row of qryNetwork into the user record. With the query closed or empty,
    // every number becomes 0 and every text empty; a missing or null column does the same for that
    // field alone.
    const net::Field *none = nullptr;
    const auto field = [&](const char16_t *name) {
        return qryNetwork->isActive() && !qryNetwork->isEmpty() ? qryNetwork->findField(name)
                                                                : none;
    };
    const auto integer = [&](const char16_t *name) {
        const net::Field *f = field(name);
        return f && !f->isNull() ? qint32(f->asInteger()) : 0;
    };
    const auto text = [&](const char16_t *name) {
        const net::Field *f = field(name);
        return f ? f->asString() : QString();
    };
    TqvUser &user = qvUser();
    user.QV_Pool_ID = integer(u"QV_Pool_ID");
    user.NetworkID = integer(u"ID");
    user.NetworkCode = text(u"CODE");
    user.FaxSuffix = text(u"fax_suffix");
    user.FileBeginLabel = integer(u"file_begin_label");
}

void TdmMain::ReadNetworkSettings()
{
    // Only an already open query is refreshed, which reloads it with the parameters it last used;
    // a closed one leaves the user record untouched.
    if (!qryNetwork->isActive())
        return;
    qryNetwork->refresh();
    TakeNetworkSettings();
}

bool TdmMain::IsPrivilegedUser() const
{
    // Compares the trimmed user name, without case, with each trimmed entry of the comma list in
    // [General] PrivilegedUsers; an empty user name or list gives false.
    const QString user = qvUser().UserName.trimmed();
    if (user.isEmpty())
        return false;
    const QStringList names = ucl::FromCommaText(
        iniFile()->ReadString(QStringLiteral("General"), QStringLiteral("PrivilegedUsers")));
    return std::any_of(names.begin(), names.end(), [&](const QString &n) {
        return n.trimmed().compare(user, Qt::CaseInsensitive) == 0;
    });
}

namespace {

settings::SecretStore::Attributes relayAttributes(const transfer::SmtpClient::Settings &st)
{
    // The keyring entry is found by these attributes, so a change of host, port or user looks up a
    // different entry.
    return {{QStringLiteral("application"), QStringLiteral("fendrake")},
            {QStringLiteral("service"), QStringLiteral("smtp")},
            {QStringLiteral("server"), st.host},
            {QStringLiteral("port"), QString::number(st.port)},
            {QStringLiteral("user"), st.user}};
}

} // namespace

QString TdmMain::SmtpPassword()
{
    // A cached password is returned without asking again; while the cache is empty every call
    // looks in the keyring once more. No configured user means no password at all.
    if (!m_smtpPassword.isEmpty())
        return m_smtpPassword;
    const transfer::SmtpClient::Settings st = mail::settingsFromIni(*iniFile()).smtp;
    if (st.user.isEmpty())
        return {};
    const settings::SecretStore store(m_secretTool);
    m_smtpPassword = store.lookup(relayAttributes(st));
    // Without a UI an empty lookup result is returned as it is, with nothing asked.
    if (!m_smtpPassword.isEmpty() || !m_ui)
        return m_smtpPassword;
    QString password;
    bool remember = false;
    if (!m_ui->askPassword(QStringLiteral("Mail Server Password"),
                           QStringLiteral("Password of %1 on the mail server %2:").arg(st.user, st.host),
                           password, remember) ||
        password.isEmpty())
        return {};
    // Kept in memory for this run whether or not the user chose to remember it; only with remember
    // is it also written to the keyring.
    m_smtpPassword = password;
    if (remember &&
        !store.store(QStringLiteral("Fendrake mail server %1@%2").arg(st.user, st.host),
                     relayAttributes(st), password))
        m_ui->warning(connectionSettings().GetAppName(),
                      QStringLiteral("The password could not be kept in the desktop's keyring; "
                                     "it is kept until the program ends."));
    return m_smtpPassword;
}

void TdmMain::SendMailSmtp(const QStringList &recipients, const QString &sender,
                           const QString &body, const QString &subject,
                           const QStringList &attachments, const QStringList &blindCopies,
                           const QStringList &copies)
{
    // Settings are read from the ini on every send, and a password is looked up only when a user
    // is set.
    transfer::SmtpClient::Settings st = mail::settingsFromIni(*iniFile()).smtp;
    if (!st.user.isEmpty())
        st.password = SmtpPassword();

    transfer::MailMessage m;
    m.sender = sender;
    m.to = recipients;
    m.cc = copies;
    m.bcc = blindCopies;
    m.subject = subject;
    m.body = body;
    // Blank attachment paths are skipped and the others trimmed; any failure of the client itself
    // reaches the caller.
    for (const QString &path : attachments) {
        if (!path.trimmed().isEmpty())
            m.attachments.append(transfer::MailAttachment::fromFile(path.trimmed()));
    }
    transfer::SmtpClient client(st);
    try {
        client.send(m);
    } catch (const transfer::Error &e) {
        // A refused login asks again at the next mail rather than failing for the whole run.
        if (e.serverReply().startsWith(QLatin1String("535")))
            m_smtpPassword.clear();
        throw;
    }
}

// Fills the title application template from the Reports folder with the row for carId and saves it
// in the cache folder, named by time and control number: control "AB 12/3" at 14:05 gives
// "<yyyyMMdd>-1405_AB_12_3.pdf".
QString TdmMain::FillPdfForm(qint64 carId, const QString &controlNumber, bool open)
{
    const QString templ = QDir(GetReportsFolder()).filePath(QStringLiteral("TX_TitleApp_vtr-441a.pdf"));
    // The statement is the program's own; the server's view supplies the form's columns.
    auto d = NewDataset(QStringLiteral(
        "Select :USER_NAME as USER_NAME, v.* from vw_nw_title_application v where v.CAR_ID = :CAR_ID"));
    d->setParam(QStringLiteral("USER_NAME"), qvUser().FullName, net::FieldType::Text);
    d->setParam(QStringLiteral("CAR_ID"), carId, net::FieldType::Integer);
    d->open();
    // A car without a row throws before the template is opened, so no empty form is written.
    if (d->isEmpty())
        throw net::Error(QStringLiteral("No title application data for car %1").arg(carId));

    pdf::Form form(templ);
    // Column names come back in upper case; form fields match them whatever their case.
    QHash<QString, QString> formFields;
    // Keyed by upper case; if two form fields differ only in case, the later one wins, and columns
    // without a matching field are ignored.
    for (const QString &name : form.fieldNames())
        formFields.insert(name.toUpper(), name);
    for (int i = 0; i < d->fieldCount(); ++i) {
        const net::Field &f = d->field(i);
        const auto it = formFields.constFind(f.name().toUpper());
        if (it != formFields.constEnd())
            form.setValue(*it, f.asString());
    }
    const QString cache = ucl::CacheFolder();
    QDir().mkpath(cache);
    QString control = controlNumber;
    // Anything but letters, digits, underscore and hyphen becomes "_", so the control number
    // cannot add folders or change the extension.
    control.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    const QString out = QDir(cache).filePath(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")) +
        QLatin1Char('_') + control + QStringLiteral(".pdf"));
    form.save(out);
    // The form is opened only when asked; a failure to open it is shown to the user, but the saved
    // path is still returned.
    if (open && !ucl::OpenDocument(out)) {
        qCWarning(lcDmMain) << "no program opens" << out;
        if (m_ui)
            m_ui->information(connectionSettings().GetAppName(), ucl::NoProgramText(out));
    }
    return out;
}
