#include "server/loginguard.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QMutexLocker>

#include <algorithm>

Q_LOGGING_CATEGORY(lcGuard, "fendrake.server.session", QtInfoMsg)

namespace {

// Entries kept before old ones are swept, so that a flood of names and addresses stays
// bounded; the same for the users one address remembers as trusted.
constexpr qsizetype kSweepAt = 10000;
constexpr qsizetype kTrustedPerAddress = 1000;

qint64 steadyNow(qint64 nowMs)
{
    return nowMs >= 0 ? nowMs : QDeadlineTimer::current().deadline();
}

QString pairKey(const QString &user, const QString &address)
{
    return user + u'\n' + address;
}

}  // namespace

qint64 LoginGuard::delayFor(int failures, int free) const
{
    if (failures < free)
        return 0;
    const int doublings = std::min(failures - free, 20);
    return std::min<qint64>(qint64(m_settings.baseDelayMs) << doublings, m_settings.maxDelayMs);
}

bool LoginGuard::expired(const Entry &e, qint64 now) const
{
    return now - e.lastFailure > m_settings.forgetMs && e.nextSlot <= now;
}

bool LoginGuard::expired(const AddressEntry &e, qint64 now) const
{
    return expired(static_cast<const Entry &>(e), now) && now - e.lastSuccess > m_settings.trustMs;
}

void LoginGuard::sweep(qint64 now)
{
    if (m_pairs.size() >= kSweepAt)
        m_pairs.removeIf([&](const auto &it) { return expired(it.value(), now); });
    if (m_addresses.size() >= kSweepAt)
        m_addresses.removeIf([&](const auto &it) { return expired(it.value(), now); });
}

std::optional<qint64> LoginGuard::admit(const QString &user, const QString &address, qint64 nowMs)
{
    const qint64 now = steadyNow(nowMs);
    QMutexLocker lock(&m_mutex);
    Entry *pair = nullptr;
    if (auto it = m_pairs.find(pairKey(user, address)); it != m_pairs.end()) {
        if (expired(*it, now))
            m_pairs.erase(it);
        else
            pair = &*it;
    }
    AddressEntry *addr = nullptr;
    if (auto it = m_addresses.find(address); it != m_addresses.end()) {
        if (expired(*it, now)) {
            m_addresses.erase(it);
        } else {
            const auto trust = it->trusted.constFind(user);
            // A user who got in from here passes the slowing that other names caused.
            if (trust == it->trusted.cend() || now - *trust > m_settings.trustMs)
                addr = &*it;
        }
    }
    const qint64 pairDelay = pair ? delayFor(pair->failures, m_settings.freeUserFailures) : 0;
    const qint64 addressDelay = addr ? delayFor(addr->failures, m_settings.freeAddressFailures) : 0;
    if (pairDelay == 0 && addressDelay == 0)
        return 0;
    qint64 slot = now;
    if (pairDelay > 0)
        slot = std::max(slot, pair->nextSlot);
    if (addressDelay > 0)
        slot = std::max(slot, addr->nextSlot);
    if (slot - now > m_settings.maxWaitMs)
        return std::nullopt;
    if (pairDelay > 0)
        pair->nextSlot = slot + pairDelay;
    if (addressDelay > 0)
        addr->nextSlot = slot + addressDelay;
    return slot - now;
}

void LoginGuard::failed(const QString &user, const QString &address, qint64 nowMs)
{
    const qint64 now = steadyNow(nowMs);
    QMutexLocker lock(&m_mutex);
    sweep(now);
    auto count = [&](Entry &e, int free, const QString &what) {
        if (expired(e, now)) {
            e.failures = 0;
            e.logged = false;
        }
        ++e.failures;
        e.lastFailure = now;
        // One line per burst: when the slowing starts, not for every further failure.
        if (e.failures >= free && !e.logged) {
            e.logged = true;
            qCWarning(lcGuard).noquote()
                << "repeated failed logins" << what << "- further attempts are slowed down";
        }
    };
    count(m_pairs[pairKey(user, address)], m_settings.freeUserFailures,
          QStringLiteral("of user %1 from %2").arg(user, address));
    AddressEntry &addr = m_addresses[address];
    addr.trusted.remove(user);
    count(addr, m_settings.freeAddressFailures, QStringLiteral("from %1").arg(address));
}

void LoginGuard::succeeded(const QString &user, const QString &address, qint64 nowMs)
{
    const qint64 now = steadyNow(nowMs);
    QMutexLocker lock(&m_mutex);
    m_pairs.remove(pairKey(user, address));
    sweep(now);
    AddressEntry &addr = m_addresses[address];
    if (addr.trusted.size() >= kTrustedPerAddress)
        addr.trusted.removeIf(
            [&](const auto &it) { return now - it.value() > m_settings.trustMs; });
    if (addr.trusted.size() < kTrustedPerAddress)
        addr.trusted.insert(user, now);
    addr.lastSuccess = now;
}
