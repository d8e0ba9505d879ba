#pragma once

// How many logged-in sessions appserver holds: in all, per network and per user. Each
// logged-in session holds one database connection, so the total stays below the database's
// connection limit; the last sessions of the total are kept for networks that hold
// hardly any, so that one network (or one user) cannot lock every other network out.
// Shared by all session threads.

#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

class SessionLimits
{
public:
    struct Settings
    {
        int maxSessions = 180;
        int perNetwork = 160;
        int perUser = 10;
        // The last `reserve` sessions of maxSessions go only to a network that holds fewer
        // than `reservePerNetwork` sessions.
        int reserve = 20;
        int reservePerNetwork = 2;
    };

    explicit SessionLimits(const Settings &settings) : m_settings(settings) {}

    // Takes a place for a session of the user in the network: nullopt when granted, else
    // the refusal for the user. Each granted place is given back by release().
    std::optional<QString> acquire(qint64 networkId, qint64 userId);
    void release(qint64 networkId, qint64 userId);

    int total() const;
    const Settings &settings() const { return m_settings; }

private:
    Settings m_settings;
    mutable QMutex m_mutex;
    int m_total = 0;
    QHash<qint64, int> m_networks;
    QHash<qint64, int> m_users;
};
