#pragma once

// The server's side of the coded messages: error reports, change reasons, server time,
// password change, VIN and ZIP decodes, the document repository, update and file
// synchronisation requests and the connection settings.

#include "platform/wire/value.h"
#include "server/pgconnection.h"
#include "server/sessioncontext.h"

#include <optional>

class Repository;
class ServerConfig;
class UpdateStore;

namespace coded {
enum : qint32 {
    HeartBeat = -999,
    UploadNamedFile = 2101,
    UploadDocument = 2102,
    DeleteDocument = 2103,
    FetchDocument = 2110,
    ListDocuments = 2111,
    DecodeZip = 2198,
    DecodeVin = 2199,
    ReportError = 2301,
    ServerTime = 2321,
    ChangePassword = 2411,
    WhyString = 2421,
    UpdateOrder = 2500,
    UpdatePieces = 2501,
    FileListOrder = 2503,
    SharedFiles = 2504,
    ToolList = 2506,
    ToolFiles = 2507,
    FtpInfo = 2553,
    TransferToken = 2554,
    ConnectionSettings = 4001,
};
}  // namespace coded

class CodedMessages
{
public:
    CodedMessages(const ServerConfig &config, Repository &repository,
                  const UpdateStore &updates, PgConnection &db, SessionContext &session);

    // The answer list, or nullopt when the message takes no answer. Throws RequestError
    // for an id the server does not know, DbError when the database refuses.
    std::optional<wire::ParamList> handleList(qint32 code, const wire::ParamList &params);

    // The connection settings pushed after the login.
    wire::ParamList connectionSettings() const;

private:
    wire::ParamList reportError(const wire::ParamList &params);
    wire::ParamList changePassword(const wire::ParamList &params);
    void setWhyString(const wire::ParamList &params);
    wire::ParamList decodeZip(const wire::ParamList &params);
    wire::ParamList repository(qint32 code, const wire::ParamList &params);
    wire::ParamList ftpInfo() const;
    // Whether the session's network sees the object whose files the area keeps under that id.
    bool objectVisible(const QString &ns, qint64 objectId);

    const ServerConfig &m_config;
    Repository &m_repository;
    const UpdateStore &m_updates;
    PgConnection &m_db;
    SessionContext &m_session;
};

// The VIN decoder's answer as the client reads it.
wire::ParamList vinAnswer(const QString &vin, int currentYear);
