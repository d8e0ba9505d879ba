#include "frame/loginhandler.h"

#include "frame/frmclientupdate.h"
#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/controls/tabset.h"
#include "frame/dmmain.h"
#include "frame/frmmain.h"
#include "frame/logindefaults.h"
#include "frame/security.h"
#include "frame/updateservice.h"
#include "frame/ucl/debuglog.h"
#include "frame/ucl/system.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"

#include <QLoggingCategory>
#include <QMenu>
#include <QTimer>

Q_LOGGING_CATEGORY(lcLogin, "fendrake.frame.login", QtWarningMsg)

namespace {

int g_loginCount = 0;

QString text(net::Dataset *d, const char16_t *field)
{
    if (d->isEmpty())
        return QString();
    const net::Field *f = d->findField(field);
    return f ? f->asString() : QString();
}

qint32 integer(net::Dataset *d, const char16_t *field)
{
    if (d->isEmpty())
        return 0;
    const net::Field *f = d->findField(field);
    return f && !f->isNull() ? qint32(f->asInteger()) : 0;
}

void reopen(net::Dataset *d, std::initializer_list<std::pair<const char *, QVariant>> params)
{
    d->close();
    for (const auto &[name, value] : params) {
        const net::FieldType type =
            value.typeId() == QMetaType::QString ? net::FieldType::Text : net::FieldType::Integer;
        d->setParam(QLatin1String(name), value, type);
    }
    d->open();
}

} // namespace

TLoginHandler::TLoginHandler(TdmMain *dm, TfrmMain *mainWindow, TLoginHooks hooks, QObject *parent)
    : QObject(parent), m_main(mainWindow), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("loginHandler"));
    setDataModule(dm);
}

void TLoginHandler::setDataModule(TdmMain *dm)
{
    if (m_dm)
        disconnect(m_dm, nullptr, this, nullptr);
    m_dm = dm;
    if (dm)
        connect(dm, &TdmMain::loginAttempt, this, &TLoginHandler::AstaClientLoginAttempt);
}

TLoginHandler::~TLoginHandler() = default;

int TLoginHandler::LoginCount()
{
    return g_loginCount;
}

bool TLoginHandler::ClockDiffers(const QDateTime &serverTime, const QDateTime &localTime)
{
    // Compare the wall-clock fields: both sides give UTC, whatever zone the value carries.
    const QDateTime server(serverTime.date(), serverTime.time(), Qt::UTC);
    const QDateTime local(localTime.date(), localTime.time(), Qt::UTC);
    return qAbs(server.msecsTo(local)) > 5 * 60 * 1000;
}

QStringList TLoginHandler::SplitTabList(const QString &tabs)
{
    QStringList out;
    QString item;
    bool quoted = false;
    bool wasQuoted = false;
    auto flush = [&] {
        const QString t = wasQuoted ? item : item.trimmed();
        if (!t.isEmpty())
            out.append(t);
        item.clear();
        wasQuoted = false;
    };
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        const QChar c = tabs.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < tabs.size() && tabs.at(i + 1) == QLatin1Char('"')) {
                    item += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                item += c;
            }
        } else if (c == QLatin1Char('"') && item.trimmed().isEmpty()) {
            item.clear();
            quoted = wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            flush();
        } else if (!wasQuoted) {
            item += c;
        }
    }
    flush();
    return out;
}

void TLoginHandler::AstaClientLoginAttempt(bool accepted, const QString &reason)
{
    if (m_ended)
        return;
    if (m_busy) {
        // The handler waits in local event loops (server queries, the update); a verdict of
        // a reconnect that arrives meanwhile is handled after the current one.
        qCInfo(lcLogin) << "login verdict deferred while the previous one is handled";
        m_pending.append({accepted, reason});
        return;
    }
    m_busy = true;
    handle(accepted, reason);
    drainPending();
}

void TLoginHandler::drainPending()
{
    // Verdicts queued meanwhile wait as long as an earlier one waits for the update.
    while (!m_pending.isEmpty() && !m_ended && !m_waitingForUpdate) {
        const PendingVerdict next = m_pending.takeFirst();
        handle(next.accepted, next.reason);
    }
    if (m_ended)
        m_pending.clear();
    m_busy = m_waitingForUpdate;
}

void TLoginHandler::resumeAfterUpdate()
{
    disconnect(m_updateEnded);
    if (!m_waitingForUpdate)
        return;
    m_waitingForUpdate = false;
    if (m_ended || !m_dm)
        return;
    qCInfo(lcLogin) << "update ended: the login goes on";
    m_outcome = completeVerdict();
    emit loginHandled(m_outcome);
    drainPending();
}

void TLoginHandler::handle(bool accepted, const QString &reason)
{
    ucl::DebugLog(QStringLiteral("Login Attempt"));
    ++g_loginCount;
    if (!accepted)
        qCInfo(lcLogin).noquote() << "login refused:" << reason;
    m_outcome = handleVerdict(accepted, reason);
    emit loginHandled(m_outcome);
}

void TLoginHandler::end(Outcome outcome, const QString &caption, const QString &text)
{
    m_ended = true;
    m_outcome = outcome;
    if (m_hooks.fatal)
        m_hooks.fatal(caption, text);
}

TLoginHandler::Outcome TLoginHandler::handleVerdict(bool accepted, const QString &reason)
{
    const QString appName = connectionSettings().GetAppName();
    if (!accepted) {
        // Before the first login the user may try again.
        if (qvApplication().ID == 0 && m_hooks.retryLogin) {
            if (m_hooks.retryLogin(appName, refusedText()))
                return Outcome::Retrying;
            m_ended = true;
            return Outcome::Refused;
        }
        if (qvApplication().ID != 0) {
            // The server is there but cannot reach its database: like a lost server, the
            // data module goes on reconnecting, and the open windows keep their work.
            if (m_dm && m_dm->LoginUnavailable)
                return Outcome::Unavailable;
            // A reconnect refused for good (a changed password, a disabled user, a full
            // server): the user learns why and decides, rather than losing the open work.
            if (m_hooks.reconnectRefused) {
                const QString why = reason.trimmed().isEmpty() ? refusedText() : reason;
                if (m_hooks.reconnectRefused(appName, QStringLiteral("The server refused the login: %1").arg(why)))
                    return Outcome::Retrying;
                m_ended = true;
                return Outcome::Refused;
            }
        }
        end(Outcome::Refused, appName, refusedText());
        return Outcome::Refused;
    }
    ucl::DebugLog(QStringLiteral("Login Attempt: Completed"));
    if (!m_dm)
        return Outcome::None;

    // An update order is being carried out. The handler returns instead of waiting here:
    // a wait stacked on the update's own waits for the server could never end. The
    // service's end carries the login on, from the event loop.
    if (m_dm->Updates && m_dm->Updates->isBusy()) {
        qCInfo(lcLogin) << "login verdict waits for the update";
        m_waitingForUpdate = true;
        m_updateEnded = connect(m_dm->Updates, &TUpdateService::ended, this,
                                &TLoginHandler::resumeAfterUpdate, Qt::QueuedConnection);
        return Outcome::Waiting;
    }
    return completeVerdict();
}

TLoginHandler::Outcome TLoginHandler::completeVerdict()
{
    const QString appName = connectionSettings().GetAppName();
    if (m_dm->tmrTerminate->isActive()) {
        if (m_hooks.isUpdateWindowShown && m_hooks.isUpdateWindowShown() &&
            m_hooks.closeUpdateWindow)
            m_hooks.closeUpdateWindow();
        return Outcome::Stopped;
    }

    const bool first = qvApplication().ID == 0;
    if (first) {
        RememberLogin();
        try {
            loadFirstLogin();
        } catch (const std::exception &e) {
            const QString message = QString::fromUtf8(e.what());
            qCWarning(lcLogin).noquote() << "first login failed:" << message;
            end(Outcome::Failed, appName, message);
            return Outcome::Failed;
        }
    }

    m_dm->HeartBeatPending = false;
    if (m_dm->Reconnecting) {
        m_dm->Reconnecting = false;
        if (m_dm->ui())
            m_dm->ui()->closeReconnect();
    }
    // A later verdict belongs to a reconnect. The first login goes on to its first window
    // even when its connection needed a silent retry.
    if (!first)
        return Outcome::Reconnected;

    if (!m_file.isEmpty()) {
        if (m_hooks.SendFileToWindow)
            m_hooks.SendFileToWindow(m_file);
    } else if (m_main && m_main->tabMain->Tabs()->count() > 0) {
        m_main->SelectTab(m_main->tabMain->Tabs()->at(0));
    } else {
        end(Outcome::NotConfigured, QStringLiteral("Error"), notConfiguredText());
        return Outcome::NotConfigured;
    }
    return Outcome::FirstLogin;
}

void TLoginHandler::RememberLogin()
{
    // Only what the login dialog took, and only now that the server has accepted it.
    const TConnectionSettings &cs = connectionSettings();
    if (!cs.ShowLogin())
        return;
    try {
        TLoginDefaults::current().writeAccepted(cs.GetDomain(), cs.GetLoginUser());
    } catch (const std::exception &e) {
        // The login goes on; only the remembered values are lost (said once to the user).
        qCWarning(lcLogin) << "login values not remembered:" << e.what();
    }
}

void TLoginHandler::loadFirstLogin()
{
    if (m_hooks.startSplashClose)
        m_hooks.startSplashClose();

    TqvApplication &app = qvApplication();
    const TConnectionSettings &cs = connectionSettings();
    const QString domain = cs.GetDomain();
    const QString userName = cs.GetLoginUser();

    reopen(m_dm->qryAppInfo, {{"AppName", app.AppName}});
    const qint32 appId = integer(m_dm->qryAppInfo, u"ID");
    if (appId <= 0) {
        // Without its row every later verdict would be taken for a first login again.
        throw TLoginError(QStringLiteral("The application \"%1\" is not registered on the server "
                                         "(no row in APPS). Please ask your administrator.")
                              .arg(app.AppName));
    }
    app.ID = appId;

    reopen(m_dm->qryAppUsers, {{"appid", qint64(appId)}, {"logindomain", domain}});
    reopen(m_dm->qryUserInfo,
           {{"AppID", qint64(appId)}, {"LoginDomain", domain}, {"UserName", userName}});
    reopen(m_dm->qryNetwork, {{"logindomain", domain}});

    TqvUser &user = qvUser();
    net::Dataset *u = m_dm->qryUserInfo;
    user.IsAdmin = text(u, u"Role").toUpper() == QStringLiteral("ADMIN");
    user.ID = integer(u, u"ID");
    user.Tabs = text(u, u"Tabs");
    user.RoleID = integer(u, u"RoleID");
    user.UserName = text(u, u"UserName");
    user.FullName = text(u, u"FullName");
    m_dm->TakeNetworkSettings();
    user.LoginDomain = domain;

    reopen(m_dm->qryOrgBoxType, {});
    reopen(m_dm->qryScanOptions, {{"domain_name", domain}});
    reopen(m_dm->adsDamage, {});

    if (m_main) {
        TrbTabList *tabs = m_main->tabMain->Tabs();
        tabs->clear();
        tabs->addStrings(SplitTabList(user.Tabs));
        m_main->ApplyUserSecurity(QString::number(user.ID), QString::number(user.RoleID));
    }

    if (m_hooks.SyncPrinterSetup)
        m_hooks.SyncPrinterSetup(m_dm->AstaClient);

    checkClock();

    m_dm->qryAppInfo->close();
    m_dm->qryUserInfo->close();
    m_dm->AfterLogin(true);
    m_dm->LoggedIn = true;
    if (m_main) {
        // The Admin menu follows the role the server gives the user: exactly the
        // administrator role, never for a user the server does not know.
        const bool admin = user.IsAdmin && user.ID > 0 && !user.UserName.trimmed().isEmpty();
        setVisibleSecured(m_main->itmAdmin->menuAction(), admin);
    }
    qCInfo(lcLogin).noquote() << "first login completed for"
                              << domain + QLatin1Char('\\') + userName << "application" << app.ID
                              << "network" << user.NetworkID;
}

void TLoginHandler::checkClock()
{
    // Without a file service there is no time to synchronise with.
    if (m_dm->FtpAddress.trimmed().isEmpty())
        return;
    const QDateTime server = m_hooks.serverTime ? m_hooks.serverTime() : m_dm->GetServerTime();
    const QDateTime local = m_hooks.localUtc ? m_hooks.localUtc() : ucl::UtcNow();
    if (!ClockDiffers(server, local))
        return;
    qCInfo(lcLogin) << "clock differs from the server's:" << local << server;
    if (m_hooks.SyncClock)
        m_hooks.SyncClock();
}
