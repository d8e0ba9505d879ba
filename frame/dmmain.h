#pragma once

// The data module: the one connection with the application server, its timers and
// broadcasts, the coded messages, and the shared services every window uses.

#include "frame/updaterules.h"
#include "platform/net/params.h"
#include "platform/update/manifest.h"
#include "platform/wire/value.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>

namespace settings {
class IniFile;
}
class QMenu;
class QAction;

namespace net {
class ClientSocket;
class Dataset;
} // namespace net
namespace transfer {
class FtpClient;
}
class TUpdateService;

// How the data module reaches the person at the workstation. The main program installs
// the widget implementation; tests install their own.
class TdmMainUi
{
public:
    virtual ~TdmMainUi() = default;
    virtual void information(const QString &caption, const QString &text) = 0;
    virtual void warning(const QString &caption, const QString &text) = 0;
    virtual void error(const QString &caption, const QString &text) = 0;
    // A warning with Retry and Cancel; true for Retry.
    virtual bool retry(const QString &, const QString &) { return false; }
    // The count-down dialog: shows the message and closes itself after seconds.
    virtual void countDown(const QString &message, int seconds) = 0;
    // The server-maintenance dialog; true when the user chose to close the program.
    virtual bool serverMaintenance(const QString &message, int seconds) = 0;
    // The reconnect dialog: shown modally unless it is already showing.
    virtual void showReconnect() = 0;
    // Frees the reconnect dialog after a successful reconnect.
    virtual void closeReconnect() = 0;
    // Whether the reconnect dialog is showing; an attempt it started failed (why) and it
    // counts down to the next one.
    virtual bool reconnectShowing() const { return false; }
    virtual void reconnectFailed(const QString &why) { Q_UNUSED(why); }
    // The server refused the login of a reconnect (why): no attempt follows by itself.
    virtual void reconnectRefused(const QString &why) { Q_UNUSED(why); }
    // Whether requests lost with the connection wait for the reconnect that this user
    // interface lets happen (the reconnect dialog), to be sent again.
    virtual bool waitsForReconnect() const { return false; }
    // A request has waited a while without a sign of the server (the wait cursor and a
    // status text), or no request waits any more.
    virtual void serverWaiting(bool waiting) { Q_UNUSED(waiting); }
    // Closes the main window, which ends the program (the window may refuse while an
    // update runs).
    virtual void closeMainWindow() = 0;
    // Tells the application to end once the event loop regains control.
    virtual void terminate() = 0;
    virtual void beep() = 0;
    // Asks for a password (the text says which); false on Cancel. remember: the user wants
    // it kept in the desktop's secret store.
    virtual bool askPassword(const QString &caption, const QString &text, QString &password,
                             bool &remember)
    {
        Q_UNUSED(caption);
        Q_UNUSED(text);
        Q_UNUSED(password);
        Q_UNUSED(remember);
        return false;
    }
    // The caption of the main window's selected tab and of the active window, for
    // error reports; activeWindowCaption is null when no window is active.
    virtual QString activeTabCaption() const { return {}; }
    virtual QString activeWindowCaption() const { return {}; }
};

// The common part of the data module: state, coded messages and the services that need
// only the socket.
class TdmMainBASE : public QObject
{
    Q_OBJECT
public:
    explicit TdmMainBASE(QObject *parent = nullptr);
    ~TdmMainBASE() override;

    virtual net::ClientSocket *GetSocket() const = 0;
    // Runs one statement on the server with bound parameters; errors reach the caller.
    virtual qint64 ExecuteSql(const QString &sql, const net::Params &params = {}) = 0;
    // Logs a repository operation in app_scanned_images; never throws. False when the row
    // could not be written: LastFileLogError then says why.
    virtual bool LogFileOperation(const QString &operation, qint64 carId,
                                  const QString &fileType, const QString &fileName,
                                  qint64 fileSize, const QString &folder,
                                  const QString &folderPrefix) = 0;
    virtual void AfterLogin(bool first);

    // --- Readable state ----------------------------------------------------------------
    settings::IniFile *iniFile() const { return m_iniFile.get(); }
    bool LoggedIn = false;
    bool HeartBeatPending = false;
    bool Reconnecting = false;
    // The server refused the last login: the connection it then closes is not lost, and
    // no reconnect follows. Cleared by the next connect.
    bool LoginRefused = false;
    // The server refused the last login only because it could not reach its database:
    // reconnecting goes on.
    bool LoginUnavailable = false;
    // Why the connection is down (the last connection error, or why a reconnect failed),
    // in the program's words.
    QString LastConnectionError;
    bool CompressionWanted = false;
    int EncryptionMode = 0;
    QDateTime ConnectTime;
    QString FtpAddress;
    QString LastWhyString;

    // --- Coded messages ----------------------------------------------------------------
    // Error report 2301; sends nothing while the connection is down.
    void ReportError(const QString &context);
    // Change reason 2421; LastWhyString takes the text.
    void SendWhyString(const QString &text);
    // Server time 2321; the local UTC time when the answer cannot be read.
    QDateTime GetServerTime();
    // 2411: 0 changed, 1 invalid current password, other not changed; -1 on any error.
    // After a change the kept password is the new one, so a reconnect logs in again.
    int ChangePassword(const QString &current, const QString &newPassword);
    // 2199; on error a list with "Code" -1 and "Message" "Exception Occurred Calling Asta".
    wire::ParamList DecodeVin(const QString &vin);
    // 2198; nullopt on error.
    std::optional<wire::ParamList> DecodeZip(const QString &zip);

    struct DocumentEntry
    {
        QString name;
        qint64 value = 0;
    };
    // 2111: fills files (cleared first) and returns "Result"; false on any error.
    bool ListDocuments(qint64 carId, const QString &objectType, QList<DocumentEntry> &files);
    // 2110 per file, in order, stopping at the first failure. Each target must lie inside
    // the program's own folders; a name that is no plain file name (docfiles::CheckedName)
    // is refused, as ListDocuments leaves such names out.
    bool FetchDocument(qint64 carId, const QStringList &fileNames, const QString &objectType,
                       const QStringList &targetFiles);
    // 2102 per file, stopping at the first refusal; accepted files are logged "ADD" under
    // the names the server stored them under, which go to storedNames when given.
    bool UploadDocument(const QString &fileType, qint64 carId, const QString &objectType,
                        const QStringList &files, QStringList *storedNames = nullptr);
    // 2101.
    bool UploadNamedFile(qint64 carId, const QString &filePath, const QString &objectType);
    // 2103; logs "DELETE" when done.
    bool DeleteDocument(qint64 carId, const QString &fileName, const QString &objectType);

    // Why the history row of the last repository operation could not be written; empty
    // when it was (or the operation wrote none).
    QString LastFileLogError;

    // The repository check value: StringHash of prefix, car id, [file name], suffix.
    static qint32 RepositoryHash(qint64 carId, const QString &fileName = QString());

    void setUi(TdmMainUi *ui) { m_ui = ui; }
    TdmMainUi *ui() const { return m_ui; }

protected:
    void setIniFile(std::unique_ptr<settings::IniFile> ini);
    wire::ParamList requestList(qint32 code, const wire::ParamList &params);

    TdmMainUi *m_ui = nullptr;

private:
    std::unique_ptr<settings::IniFile> m_iniFile;
};

// The data module of the program: the socket, its timers and handlers, the lookup
// datasets and the services of the windows.
class TdmMain : public TdmMainBASE
{
    Q_OBJECT
public:
    // iniFileName: the program's own INI file; empty for the one beside the program.
    explicit TdmMain(QObject *parent = nullptr, const QString &iniFileName = QString());
    ~TdmMain() override;

    net::ClientSocket *GetSocket() const override { return AstaClient; }
    qint64 ExecuteSql(const QString &sql, const net::Params &params = {}) override;
    bool LogFileOperation(const QString &operation, qint64 carId, const QString &fileType,
                          const QString &fileName, qint64 fileSize, const QString &folder,
                          const QString &folderPrefix) override;

    // Connects through the custom connect: refuses while the program file is locked by
    // another workstation (no credentials are sent then), else connects and logs in; the
    // verdict arrives through loginAttempt().
    void Activate();
    void Disconnect();
    // A reconnect attempt now: from the reconnect dialog, or after a refused reconnect the
    // user wants to try again.
    void ReconnectNow();
    // Waits (letting the event loop run) until a lost connection is back and logged in;
    // false when it will not come back (the program ends, the user gave up) or when the
    // user interface lets no reconnect happen. Requests lost with the connection are then
    // sent again (ClientSocket::waitForReconnect).
    bool WaitForReconnect();
    // The program ends: requests waiting for a reconnect give up.
    void AbandonReconnect();
    // The user closed the program while requests waited for the connection to come back.
    bool ReconnectAbandoned() const { return m_reconnectAbandoned; }

    // --- One-statement lookups (each on a dataset of its own) --------------------------
    // The first column of the first row as an integer; 0 without rows or for null.
    qint64 QueryInteger(const QString &sql, const net::Params &params = {});
    // The values of the first row as texts; empty without rows.
    QStringList QueryRowValueList(const QString &sql, const net::Params &params = {});
    // The same joined with ",".
    QString QueryRowValues(const QString &sql, const net::Params &params = {});
    // "select <columns> from <table> where id = :id". Columns and table are the
    // program's own constants: anything but plain identifiers is refused.
    QStringList GetRowValueList(const QStringList &columns, const QString &table, qint64 id);
    QString GetRowValues(const QStringList &columns, const QString &table, qint64 id);
    // Appends one item per row (caption "sDesc", hint "sValue") to the menu's top level.
    void BuildMenuFromStrings(const QString &sql, const net::Params &params, QMenu *menu,
                              const std::function<void(QAction *)> &onClick);

    // --- Folders, registry -------------------------------------------------------------
    static QString GetReportsFolder();
    static QString GetRegistryRoot();
    static void ResetGridSettings(bool shiftDown);
    // Deletes a key below the program's registry root with its values and sub-keys.
    static void DeleteRegistryTree(const QString &key);

    // --- Services ----------------------------------------------------------------------
    // City, county and state of a ZIP; shows "Cannot decode ZIP: %s" when any is missing.
    bool DecodeZipAddress(const QString &zip, QString &city, QString &county, QString &state);
    // The map address for an address; opened in the browser by ShowMap.
    QUrl MapUrl(const QString &address, const QString &city, const QString &state,
                const QString &zip);
    void ShowMap(const QString &address, const QString &city, const QString &state,
                 const QString &zip);
    // True when the user name is one of the privileged names of the INI file's
    // [General] PrivilegedUsers list (exact, case ignored); an empty name never is.
    bool IsPrivilegedUser() const;
    // The user's values that come from the network row (qryNetwork): its id and code, the
    // own pool, the fax suffix and the file-begin label.
    void TakeNetworkSettings();
    // Reads the network row again and takes its values, so that settings changed in this
    // run (the network settings dialog) count from now on.
    void ReadNetworkSettings();

    // One mail through the SMTP relay of the INI file's [SMTP] section (Host, Port, Tls:
    // None/Optional/Required/Implicit, CAFile, User, TimeoutSeconds), with SmtpPassword when
    // a User is set. Errors reach the caller.
    void SendMailSmtp(const QStringList &recipients, const QString &sender, const QString &body,
                      const QString &subject, const QStringList &attachments,
                      const QStringList &blindCopies, const QStringList &copies);
    // The relay password for this run: the one given with SetSmtpPassword or asked before;
    // else the desktop's secret store's entry for the relay's host, port and user; else
    // asked through the ui and kept in the secret store when the user wants that. It is
    // never written to a file of the program. Empty without a User or when nothing was given.
    QString SmtpPassword();
    void SetSmtpPassword(const QString &password) { m_smtpPassword = password; }
    // The secret-store tool (tests give a stand-in).
    void SetSecretTool(const QString &program) { m_secretTool = program; }

    // Fills the title-application form for a car from the server's view of it and saves it
    // into the user's cache folder as "YYYYMMDD-HHNN_<control number>.pdf"; opens it in the
    // PDF viewer when open is set. Returns the file written. Errors reach the caller.
    QString FillPdfForm(qint64 carId, const QString &controlNumber, bool open = true);

    // The lookup datasets opened at login.
    net::Dataset *qryTemp = nullptr;
    net::Dataset *qryAppInfo = nullptr;
    net::Dataset *qryUserInfo = nullptr;
    net::Dataset *qryAppUsers = nullptr;
    net::Dataset *qryNetwork = nullptr;
    net::Dataset *qryOrgBoxType = nullptr;
    net::Dataset *qryScanOptions = nullptr;
    net::Dataset *adsDamage = nullptr;

    net::ClientSocket *AstaClient = nullptr;

    QTimer *tmrHeartBeat = nullptr;
    QTimer *tmrReconnect = nullptr;
    QTimer *tmrTerminate = nullptr;
    QTimer *tmrEncComp = nullptr;
    QTimer *UpdateTimer = nullptr;
    int ReconnectTag = 0; // 0: silent retry next, 1: reconnect dialog next

    // The program file's name announced to the server, which finds the application by it.
    QString ProgramFile;

    std::function<void(qint64 total, qint64 received)> onProgress;

    // --- Self-update and file synchronisation (dmupdate.cpp, dmfilesync.cpp) -----------
    // Busy from an accepted order until it has ended; tells when it ends.
    TUpdateService *Updates = nullptr;
    // The accepted order (2500 or 2503) waiting for UpdateTimer, and the socket it came on.
    qint32 PendingOrderId = 0;
    wire::ParamList PendingOrder;
    QPointer<net::ClientSocket> OrderSocket;
    QString DownloadUrl;
    qint64 ProgressTotal = 0;
    qint64 ProgressDone = 0;
    qint64 ProgressCurrent = 0;
    bool SharedListChanged = false;
    bool CustomListChanged = false;
    QStringList VisitedTools;
    bool ToolFilesReceived = false;
    // Seconds the server's clock is ahead of this machine's, from the last check.
    qint64 ServerClockOffset = 0;
    QTimer *tmrAnswer = nullptr;

    // The program file that is updated and restarted (default: this program) and the
    // arguments it is restarted with (default: this run's).
    QString ProgramPath;
    QStringList RestartArguments;
    // Starts the updated program; default QProcess::startDetached.
    std::function<bool(const QString &program, const QStringList &arguments)> startProgram;

    // The publisher's key that update manifests must be signed with: [Update] PublicKey of
    // the INI file, else the one the program was built with; empty when neither is set.
    QByteArray UpdatePublicKey() const;
    // The program file's folder with a trailing "/".
    QString ProgramFolder() const;

    void UpdateTimerTimer();
    void UpdateExecutable();
    void GetBinaryFiles(const wire::ParamList &answer);
    void SwapExecutable();
    // Takes the program file's lock and opens the update window; false (after the message)
    // when another workstation holds it. endProgram: a refusal ends the program.
    bool BeginUpdateLock(const QString &message, bool endProgram = true);
    // Returns the files written.
    QStringList UnpackZipFile(const QString &zipFile, const QString &target);

    void UpdateSharedFiles();
    void SaveSharedFiles(const wire::ParamList &answer);
    // Brings a tool up to date and starts it; false when it was not started.
    bool GetToolFiles(const QString &tool, const QString &argumentFolder,
                      const QString &toolParameters,
                      const std::function<bool(QString &folder)> &chooser, bool wait, bool check);
    void SaveToolFiles(const wire::ParamList &answer);

    // The transfers of updates (1 attempt of HTTP with the retry question, FTP sign-in with
    // a token of the application server).
    bool HttpDownload(const QString &fileName, const QString &localFile, const QString &prefix,
                      const QString &folderKey, qint64 expectedSize = -1);
    void GetFtpInfo();
    void FtpConnect(const QString &host, const QString &user);
    bool FtpDownload(const QString &remoteName, const QString &localFile);
    // Why the last FtpDownload failed.
    QString LastTransferError;
    void FtpDisconnect();
    // A short-lived sign-in token for the file servers (coded list 2554); empty when the
    // server gives none.
    QString TransferToken();
    // The HTTP address of one file (the sign-in token travels in a request header).
    QString HttpAddress(const QString &fileName, const QString &prefix, const QString &folderKey,
                        const QDateTime &localTime) const;

    // A dataset on the socket, owned by the caller.
    std::unique_ptr<net::Dataset> NewDataset(const QString &sql = QString()) const;

    // Applies a broadcast text as its kind says. A broadcast that arrives while another
    // is being shown waits for it.
    void HandleBroadcast(const QString &text);
    // Applies a 4001 list and schedules the reply.
    void ApplyServerSettings(const wire::ParamList &params);

signals:
    void loginAttempt(bool accepted, const QString &reason);
    void reconnectAbandoned();
    void updateOrderReceived(qint32 code);
    // The updated program is about to be started and this run ends: a locate file handed
    // over from now on would reach a program that is going away.
    void aboutToRestart();

protected:
    virtual void AstaClientCustomConnect();
    // temporary: refused only because the server could not reach its database.
    virtual void AstaClientLoginAttempt(bool accepted, const QString &reason, bool temporary = false);
    void AstaClientCodedMessage(qint32 code, const QString &text);
    void AstaClientCodedParamList(qint32 code, const wire::ParamList &params);
    void AstaClientDisconnect(const QString &reason = QString());
    void AstaClientError(const QString &text);
    void tmrHeartBeatTimer();
    void tmrReconnectTimer();
    void tmrTerminateTimer();
    void tmrEncCompTimer();

private:
    struct FileJob;
    struct ListJob;
    // closeStarted: a forced close whose timer already runs.
    void applyBroadcast(const QString &text, bool closeStarted);
    void startForcedClose(int seconds);

    // Update internals.
    void updateFailed(const QString &text);
    void sendPieceRequest();
    // True when the landing file is the piece the manifest signs; else it is removed.
    bool pieceIsSigned(const QString &landing, const QString &piece) const;
    bool installPiece(const QString &landing, const QString &piece, const QString &target);
    // Fetches a piece of the program over FTP, connecting first when needed; a failure asks
    // whether to try again. False when the user declined.
    bool ftpFetchPiece(const QString &remoteName, const QString &landing, const QString &fileName);
    // "Error getting file ..." with why it failed: true for Retry.
    bool askRetryFetch(const QString &fileName, const QString &why);
    void releaseProgramLock();
    void runPatch();
    void finishUpdate(bool restart);
    // An awaited answer will not come: the time-out, or the connection failed (reason).
    void answerTimeout(const QString &reason = QString());
    bool awaitingAnswer() const { return m_pending2501 || m_pending2504 || m_pending2507; }
    void progress(qint64 received, qint64 total);
    // Ends a synchronisation: locks released, partial files removed; error empty: done.
    void endSync(const QString &error = QString());
    void endFileOrder(const QStringList &errors);
    void markDeletedFiles();
    void dateUnpackedFiles(const QStringList &files);
    bool processIncomingList(int pair, const QList<wire::Param> &manifests);
    bool installFile(const FileJob &job, const QString &landing);
    void replaceLists();
    bool verifyToolProgram(const QString &tool, const QString &folder);

    // Starts the next step of the reconnect alternation, or tells the open reconnect dialog.
    void reconnectStepNeeded(const QString &why);

    bool m_reconnectAbandoned = false;
    QString m_smtpPassword;
    QString m_secretTool = QStringLiteral("secret-tool");
    QList<QPair<QString, bool>> m_broadcastQueue;
    bool m_inBroadcast = false;

    bool m_orderTaken = false;
    bool m_programLocked = false;
    QStringList m_pieces;                 // the pieces of the running update
    std::optional<QStringList> m_pending2501;
    std::optional<QStringList> m_pending2504;
    std::optional<QPair<QString, QStringList>> m_pending2507;
    std::optional<update::Manifest> m_programManifest;
    std::optional<updaterules::UpdateOrder> m_order;
    QList<std::shared_ptr<ListJob>> m_lists;
    QList<std::shared_ptr<FileJob>> m_files;
    std::unique_ptr<transfer::FtpClient> m_ftp;
};

// The data module of the run (set while one exists).
TdmMain *dmMain();
