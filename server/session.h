#pragma once

// One client connection: reads frames, serves its requests one at a time against its own
// database connection, and sends the answers and the server's pushes. Lives in a thread
// of its own, so a long query holds up only its own client.

#include "platform/wire/frame.h"
#include "platform/wire/message.h"
#include "server/catalogue.h"
#include "server/pgconnection.h"
#include "server/sessioncontext.h"

#include <QElapsedTimer>
#include <QObject>
#include <QQueue>
#include <QSslConfiguration>

#include <memory>
#include <optional>

class QTcpSocket;
class QTimer;
class CodedMessages;
class LoginTicket;
class Repository;
struct LoginCheck;
struct LoginCheckResult;
struct LoginServices;
class ServerConfig;
class UpdateStore;

class Session : public QObject
{
    Q_OBJECT
public:
    // A connection without a login message this long after it was made is closed. Waiting
    // for a slot of the login throttle does not count: the login has arrived by then.
    static constexpr int kLoginTimeoutMs = 60 * 1000;

    // tls: nullopt for plain TCP.
    Session(quint64 id, qintptr descriptor, const ServerConfig &config,
            std::optional<QSslConfiguration> tls, Repository &repository, const UpdateStore &updates,
            LoginServices &logins);
    ~Session() override;

public slots:
    void start();
    // A broadcast text ("message,seconds,kind").
    void pushBroadcast(const QString &text);
    void pushConnectionSettings();
    // Ends the session from the server's side (shut-down).
    void shutdown();

signals:
    void contextChanged(quint64 id, const SessionContext &context);
    void finished(quint64 id);

private:
    struct Queued
    {
        wire::Message message;
        qsizetype bytes = 0;
        // A request refused before it was decoded (message carries only its id).
        QString refusal;
    };

    void onReadyRead();
    void processQueue();
    void handle(const wire::Message &m);
    // Serves one request of a logged-in session (or the login).
    void serve(const wire::Message &m);
    // Opens the session's database connection again after it broke (the database
    // restarted): the network's role, its settings, the binding to the user and the change
    // reason. False when the database cannot be reached.
    bool reopenDatabase();
    void handleLogin(const wire::Message &m);
    // The steps of a login after its message: the password check (on a login worker), the
    // session caps, the network connection and its binding (on a login worker again).
    void checkLogin(const LoginCheck &check);
    void loginChecked(const LoginCheckResult &result);
    void loginBound(const QString &error);
    // temporary: the database could not be asked; the client may try again by itself.
    void refuseLogin(const QString &text, bool temporary = false);
    void logLoginTime();
    // True while no further message is to be decoded: a login is being checked, or the
    // messages waiting hold as many bytes as one request may.
    bool queueFull() const;
    // The refusal of a request whose statement is longer than the limit, found without
    // decoding the request; nullopt for any other frame body.
    std::optional<Queued> tooLongStatement(const QByteArray &body) const;
    void handleOpen(const wire::Message &m);
    void handleExec(const wire::Message &m);
    void handleApply(const wire::Message &m);
    // What became of the write of an apply id: its answer when it was made, else the id is
    // claimed as given up, so that the write is never made.
    void handleApplyOutcome(const wire::Message &m, const QString &applyId);
    void handleCall(const wire::Message &m);
    void handleCodedText(const wire::Message &m);
    void handleCodedList(const wire::Message &m);
    void afterLogin();
    void openNetworkConnection();
    // The session context of the network connection; settings it took from its role's
    // stored defaults are put back.
    void setUpNetworkConnection();
    // Statements that set again, after a RESET ALL, what the session keeps set on its
    // network connection: its context, its change reason, and the settings its role's
    // stored defaults would give.
    QByteArray sessionSettings() const;
    // The watchdog watches the backend of the network connection the session now holds.
    void watchBackend();
    // Closes the network connection; the watchdog no longer watches its backend.
    void closeDatabase();

    void send(quint64 re, wire::Body body);
    void sendFrame(const QByteArray &frame);
    void sendError(quint64 re, wire::ErrorCode code, const QString &text);
    // Sends an error and closes: the connection broke the protocol or lost its database.
    void fail(wire::ErrorCode code, const QString &text);
    void closeConnection();
    // Waits while too much of the answer is still unsent, so memory stays bounded.
    void throttle();
    // Answer bytes not yet handed to the network, TLS records included.
    qint64 unsentBytes() const;
    // While this much is unsent, no further request is read or served.
    bool answersBacklogged() const;
    // The client took some of its answers.
    void answersWritten();
    bool compress() const;

    quint64 m_id;
    qintptr m_descriptor;
    const ServerConfig &m_config;
    std::optional<QSslConfiguration> m_tls;
    Repository &m_repository;
    const UpdateStore &m_updates;

    QTcpSocket *m_socket = nullptr;
    QTimer *m_idle = nullptr;
    wire::FrameDecoder m_decoder;
    QQueue<Queued> m_queue;
    qsizetype m_queuedBytes = 0;
    LoginServices &m_logins;
    std::shared_ptr<LoginTicket> m_ticket;
    quint64 m_loginRequest = 0;
    bool m_loginPending = false;
    // From the login's arrival to its verdict: the request log's time of a login.
    QElapsedTimer m_loginTimer;
    bool m_holdsPlace = false;  // counted in the session caps
    bool m_busy = false;
    // Something was written for the request being served.
    bool m_sentForRequest = false;
    // Old entries of the apply log were removed (once per session).
    bool m_applyLogPruned = false;
    bool m_closing = false;
    bool m_finished = false;
    SessionContext m_context;
    int m_remembered = 0;  // statements given to the spare connections
    PgConnection m_db;
    int m_backendPid = 0; // the database backend of m_db, watched by the watchdog
    // The statement that sets the session context on m_db (setUpNetworkConnection).
    QByteArray m_contextStatement;
    // The statement that puts back the settings m_db took from its role's stored defaults;
    // empty when it took none.
    QByteArray m_restoreDefaults;
    std::unique_ptr<Catalogue> m_catalogue;
    std::unique_ptr<CodedMessages> m_coded;
};
