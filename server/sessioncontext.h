#pragma once

// What the server knows about one logged-in session.

#include <QDateTime>
#include <QString>

struct SessionContext
{
    quint64 sessionId = 0;
    QString peer;          // client address and port
    QString program;       // the client's program file name
    QString version;
    QString loginDomain;
    QString userName;
    QString adapters;      // the client's hardware addresses, comma-separated
    qint64 userId = 0;
    qint64 networkId = 0;
    QString dbRole;
    QString whyString;
    bool loggedIn = false;
    bool clientWantsCompression = false;
    QDateTime connectedAt;
};
