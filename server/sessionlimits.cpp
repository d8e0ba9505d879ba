/*
 * Counts granted session places under one mutex. acquire checks the user's count, then the
 * network's, then the total with its reserve, and raises all three counts only when every check
 * passes. release lowers the same three counts and removes a map entry once it reaches zero.
 */
#include "server/sessionlimits.h"

#include <QMutexLocker>

std::optional<QString> SessionLimits::acquire(qint64 networkId, qint64 userId)
{
    QMutexLocker lock(&m_mutex);
    const int ofUser = m_users.value(userId);
    const int ofNetwork = m_networks.value(networkId);
    if (ofUser >= m_settings.perUser)
        return QStringLiteral("You already have %1 sessions open, the most one user may have. "
                              "Close one and log in again.")
            .arg(ofUser);
    if (ofNetwork >= m_settings.perNetwork)
        return QStringLiteral("Your network already has %1 sessions open, the most one network may have. "
                              "Try again later.")
            .arg(ofNetwork);
    // With the defaults (180, 20, 2), once 160 places are taken only a network holding 0 or 1
    // place gets another, and at 180 no network does.
    const bool inReserve = m_total >= m_settings.maxSessions - m_settings.reserve;
    if (m_total >= m_settings.maxSessions || (inReserve && ofNetwork >= m_settings.reservePerNetwork))
        return QStringLiteral("The server has no room for another session now. Try again later.");
    ++m_total;
    m_networks[networkId] = ofNetwork + 1;
    m_users[userId] = ofUser + 1;
    return std::nullopt;
}

void SessionLimits::release(qint64 networkId, qint64 userId)
{
    QMutexLocker lock(&m_mutex);
    --m_total;
    if (--m_networks[networkId] <= 0)
        m_networks.remove(networkId);
    if (--m_users[userId] <= 0)
        m_users.remove(userId);
}

int SessionLimits::total() const
{
    QMutexLocker lock(&m_mutex);
    return m_total;
}
