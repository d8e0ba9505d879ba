/*
 * Answers the client's coded messages. handleList picks a handler by code; each handler reads its
 * fields by name and returns a parameter list, or nullopt where no answer is sent. Database work
 * runs on the session's connection, and writes run in their own transaction. File requests go to
 * the Repository only after a visibility check, while update and tool requests go to the
 * UpdateStore. The shared SessionContext is read for user, program, peer and session id, and
 * written for the reason text and the compression wish.
 */
#include "server/codedmessages.h"

#include "server/catalogue.h"
#include "server/repository.h"
#include "server/serverconfig.h"
#include "server/typemap.h"
#include "server/updatestore.h"
#include "server/vindecoder.h"

#include <QDateTime>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCoded, "fendrake.server.coded", QtWarningMsg)

namespace {

// A missing parameter gives an empty string, so absent and empty fields read the same.
QString text(const wire::ParamList &params, QStringView name)
{
    const wire::Param *p = wire::findParam(params, name);
    return p ? p->value.toText() : QString();
}

// A missing parameter sets *ok to false and gives 0; otherwise toInt decides ok.
qint64 integer(const wire::ParamList &params, QStringView name, bool *ok)
{
    const wire::Param *p = wire::findParam(params, name);
    if (!p) {
        *ok = false;
        return 0;
    }
    return p->value.toInt(ok);
}

// Bound as text with type 0, which libpq leaves for the server to infer from the statement.
PgParam bind(const QString &value)
{
    return {value.toUtf8(), 0};
}

// The one-field answer that every repository reply starts with.
wire::ParamList result(bool ok)
{
    return {{QStringLiteral("Result"), ok}};
}

}  // namespace

// An invalid VIN answers only Code and Message. Other fields are added only when decoded; for
// example, a VIN with a model year but no known make gives Code, Message and Model Year.
wire::ParamList vinAnswer(const QString &vin, int currentYear)
{
    const VinDecoder::Result r = VinDecoder::decode(vin, currentYear);
    wire::ParamList answer{{QStringLiteral("Code"), int(r.code)},
                           {QStringLiteral("Message"), r.message}};
    if (r.code == VinDecoder::Invalid)
        return answer;
    if (r.modelYear)
        answer.append({QStringLiteral("Model Year"), QString::number(r.modelYear)});
    if (!r.make.isEmpty())
        answer.append({QStringLiteral("Make"), r.make});
    if (!r.country.isEmpty())
        answer.append({QStringLiteral("Country"), r.country});
    return answer;
}

CodedMessages::CodedMessages(const ServerConfig &config, Repository &repository,
                             const UpdateStore &updates, PgConnection &db, SessionContext &session)
    : m_config(config), m_repository(repository), m_updates(updates), m_db(db), m_session(session)
{
}

std::optional<wire::ParamList> CodedMessages::handleList(qint32 code, const wire::ParamList &params)
{
    switch (code) {
    case coded::ServerTime: {
        // The wall-clock fields of UTC: the client compares them with its own UTC time.
        const QDateTime utc = QDateTime::currentDateTimeUtc();
        return wire::ParamList{{QStringLiteral("ServerTime"), QDateTime(utc.date(), utc.time())}};
    }
    // WhyString, ReportError and ConnectionSettings all return nullopt, so the client gets no
    // answer.
    case coded::WhyString:
        setWhyString(params);
        return std::nullopt;
    case coded::ReportError:
        reportError(params);
        return std::nullopt;
    case coded::ChangePassword:
        return changePassword(params);
    case coded::DecodeVin:
        return vinAnswer(text(params, u"VIN"), QDate::currentDate().year());
    case coded::DecodeZip:
        return decodeZip(params);
    case coded::UploadNamedFile:
    case coded::UploadDocument:
    case coded::DeleteDocument:
    case coded::FetchDocument:
    case coded::ListDocuments:
        return repository(code, params);
    case coded::UpdatePieces:
        return m_updates.pieces(m_session.program, params);
    case coded::SharedFiles:
        return m_updates.sharedFiles(m_session.program, m_session.loginDomain, params);
    case coded::ToolList: {
        // The tool name is the first parameter's value, whatever that parameter is called. A tool
        // without a list answers an empty list.
        const QString tool = params.isEmpty() ? QString() : params.first().value.toText();
        return m_updates.toolList(m_session.program, tool).value_or(wire::ParamList{});
    }
    case coded::ToolFiles:
        return m_updates.toolFiles(m_session.program, params);
    case coded::FtpInfo:
        return ftpInfo();
    case coded::TransferToken:
        return m_updates.transferToken(m_session.sessionId);
    case coded::ConnectionSettings:
        // Only a COMPRESSION field changes the wish; without one, the flag keeps its previous
        // value.
        if (const wire::Param *p = wire::findParam(params, u"COMPRESSION"))
            m_session.clientWantsCompression = p->value.toBool();
        return std::nullopt;
    default:
        throw RequestError(wire::ErrorCode::UnknownKind,
                           QStringLiteral("Unknown coded message %1").arg(code));
    }
}

// CONNECTTIME falls back to the current time while the session has no valid connect time.
// ENCRYPTION is sent as an integer.
wire::ParamList CodedMessages::connectionSettings() const
{
    const QDateTime now = QDateTime::currentDateTime();
    return {{QStringLiteral("COMPRESSION"), m_config.compression},
            {QStringLiteral("CONNECTTIME"), m_session.connectedAt.isValid() ? m_session.connectedAt : now},
            {QStringLiteral("ENCRYPTION"), qint64(m_config.encryption)},
            {QStringLiteral("AlternateConnections"), m_config.alternateConnectionsText()}};
}

void CodedMessages::setWhyString(const wire::ParamList &params)
{
    // The client says it whenever another of its windows comes to the front: no work of the
    // session, whose connection stays idle (a colleague may release a batch whose program
    // has done nothing for a while) until a statement that may read the reason.
    const QString why = text(params, u"WhyString");
    // The reason goes into the SQL text as a quoted literal, not as a bound parameter. It is
    // queued on the connection to run ahead of the next statement.
    m_db.setBeforeNextStatement("select mossbridge.set_change_reason(" + m_db.quoteLiteral(why) + ')');
    m_session.whyString = why;
}

wire::ParamList CodedMessages::reportError(const wire::ParamList &params)
{
    // Most texts are cut to their column's length with left() in SQL, so overlong client values
    // are shortened rather than refused. Stack and context are stored whole.
    static const QByteArray sql =
        "insert into mossbridge.app_error_report (client_name, client_version, active_tab_caption,"
        " active_window_caption, last_logit, user_name, user_domain, stack, context, client_addr)"
        " values (left($1, 50), left($2, 20), left($3, 100), left($4, 200), left($5, 2000),"
        " left($6, 32), left($7, 20), $8, $9, left($10, 200))";
    // A missing ActiveWindowCaption binds a default PgParam, while every other missing field binds
    // an empty string.
    const wire::Param *window = wire::findParam(params, u"ActiveWindowCaption");
    QList<PgParam> values{bind(text(params, u"ClientName")),
                          bind(text(params, u"ClientVersion")),
                          bind(text(params, u"ActiveTabCaption")),
                          window ? bind(window->value.toText()) : PgParam{},
                          bind(text(params, u"Last_Logit")),
                          bind(text(params, u"UserName")),
                          bind(text(params, u"UserDomain")),
                          bind(text(params, u"Stack")),
                          bind(text(params, u"Context")),
                          bind(m_session.peer)};
    // If exec throws, commit is never reached.
    PgTransaction tx(m_db);
    m_db.exec(sql, values);
    tx.commit();
    return {};
}

wire::ParamList CodedMessages::changePassword(const wire::ParamList &params)
{
    // Fewer than two parameters answers Result 2 without touching the database. The first two
    // parameters are passed by position, whatever their names.
    if (params.size() < 2)
        return {{QStringLiteral("Result"), 2}};
    PgTransaction tx(m_db);
    PgResult r = m_db.exec("select mossbridge.change_password($1, $2, $3)",
                           {bind(QString::number(m_session.userId)),
                            bind(params.at(0).value.toText()), bind(params.at(1).value.toText())});
    tx.commit();
    // Reads the function's first value as a number; text that is not a number becomes 0.
    return {{QStringLiteral("Result"), qint64(QByteArray(PQgetvalue(r.get(), 0, 0)).toLongLong())}};
}

wire::ParamList CodedMessages::decodeZip(const wire::ParamList &params)
{
    // Only the first five characters are looked up, so 12345-6789 matches 12345. An empty ZIP
    // still runs the query, but answers the error.
    const QString zip = text(params, u"ZIP").trimmed();
    PgResult r = m_db.exec("select city, county, state from mossbridge.locate where zip_code = $1",
                           {bind(zip.left(5))});
    if (zip.isEmpty() || PQntuples(r.get()) == 0)
        return {{QStringLiteral("error"), QStringLiteral("ZIP code %1 not found").arg(zip)}};
    return {{QStringLiteral("city"), QString::fromUtf8(PQgetvalue(r.get(), 0, 0))},
            {QStringLiteral("county"), QString::fromUtf8(PQgetvalue(r.get(), 0, 1))},
            {QStringLiteral("state"), QString::fromUtf8(PQgetvalue(r.get(), 0, 2))}};
}

bool CodedMessages::objectVisible(const QString &ns, qint64 objectId)
{
    // Each area keeps the files of one kind of object; row-level security answers whether the
    // session's network sees that object. Areas the program does not name hold car files.
    QByteArray sql = "select 1 from mossbridge.nw_assignment where id = $1";
    // The queries differ only in table and column. For CarPhotos, limit 1 keeps the answer at one
    // row even when several assignments share that value.
    if (ns == QLatin1String("Glimmet.CarPhotos"))
        sql = "select 1 from mossbridge.nw_assignment where pool_inventory_id = $1 limit 1";
    else if (ns == QLatin1String("Fendrake.Companies"))
        sql = "select 1 from mossbridge.nw_vendor where id = $1";
    else if (ns == QLatin1String("Fendrake.People"))
        sql = "select 1 from mossbridge.nw_orgbox where id = $1";
    PgResult r = m_db.exec(sql, {bind(QString::number(objectId))});
    // The object counts as visible only when exactly one row comes back.
    return PQntuples(r.get()) == 1;
}

wire::ParamList CodedMessages::repository(qint32 code, const wire::ParamList &params)
{
    // A missing or non-integer CARID, an unknown namespace and an unseen object all get the same
    // logged refusal, Result false.
    bool ok = false;
    const qint64 carId = integer(params, u"CARID", &ok);
    const QString ns = text(params, u"ObjectType");
    if (!ok || !Repository::isValidNamespace(ns) || !objectVisible(ns, carId)) {
        qCWarning(lcCoded) << "repository request refused: session" << m_session.sessionId
                           << "car" << carId << "namespace" << ns;
        return result(false);
    }
    // Without FileStream, both upload codes answer Result false and store nothing.
    const wire::Param *stream = wire::findParam(params, u"FileStream");
    switch (code) {
    case coded::UploadNamedFile:
        return result(stream && m_repository.store(ns, carId, text(params, u"FileName"),
                                                   stream->value.toBytes()));
    case coded::UploadDocument: {
        const auto name = stream ? m_repository.storeNew(ns, carId, text(params, u"FileType"),
                                                         text(params, u"Extension"),
                                                         stream->value.toBytes())
                                 : std::nullopt;
        wire::ParamList answer = result(name.has_value());
        if (name)
            answer.append({QStringLiteral("FileName"), *name});
        return answer;
    }
    case coded::DeleteDocument:
        return result(m_repository.remove(ns, carId, text(params, u"FileName")));
    case coded::FetchDocument: {
        const auto bytes = m_repository.fetch(ns, carId, text(params, u"FileName"));
        wire::ParamList answer = result(bytes.has_value());
        if (bytes)
            answer.append({QStringLiteral("FileStream"), *bytes});
        return answer;
    }
    // After Result, the list answer holds one parameter per file: the file name as the parameter's
    // name and the size as its value.
    default: {
        const auto files = m_repository.list(ns, carId);
        wire::ParamList answer = result(files.has_value());
        if (files) {
            for (const auto &[name, size] : *files)
                answer.append({name, size});
        }
        return answer;
    }
    }
}

wire::ParamList CodedMessages::ftpInfo() const
{
    // An empty FTP address answers an empty list.
    if (m_config.ftpAddress.isEmpty())
        return {};
    return {{QStringLiteral("FTPAddress"), m_config.ftpAddress},
            {QStringLiteral("ClientPath"), m_config.ftpClientPath}};
}
