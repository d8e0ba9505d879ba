#include "server/loginguard.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QMutexLocker>

#include <algorithm>

Q_LOGGING_CATEGORY(lcGuard, "fendrake.server.session", QtInfoMsg)

namespace {

// Entries kept before old ones are swept, so that a flood of names stays bounded.
constexpr qsizetype kSweepAt = 10000;

qint64 steadyNow(qint64 nowMs)
{
    return nowMs >= 0 ? nowMs : QDeadlineTimer::current().deadline();
}

}  // namespace

qint64 LoginGuard::delayFor(int failures, int free) const
{
    if (failures < free)
        return 0;
    const int doublings = std::min(failures - free, 20);
    return std::min<qint64>(qint64(m_settings.baseDelayMs) << doublings, m_settings.maxDelayMs);
}

void LoginGuard::forgetOld(QHash<QString, Entry> &entries, qint64 now)
{
    if (entries.size() < kSweepAt)
        return;
    for (auto it = entries.begin(); it != entries.end();) {
        if (now - it->lastFailure > m_settings.forgetMs && it->nextSlot <= now)
            it = entries.erase(it);
        else
            ++it;
    }
}

std::optional<qint64> LoginGuard::admit(const QString &user, const QString &address, qint64 nowMs)
{
    const qint64 now = steadyNow(nowMs);
    QMutexLocker lock(&m_mutex);
    auto fresh = [&](QHash<QString, Entry> &entries, const QString &key) -> Entry * {
        auto it = entries.find(key);
        if (it == entries.end())
            return nullptr;
        if (now - it->lastFailure > m_settings.forgetMs && it->nextSlot <= now) {
            entries.erase(it);
            return nullptr;
        }
        return &*it;
    };
    Entry *u = fresh(m_users, user);
    Entry *a = fresh(m_addresses, address);
    const qint64 userDelay = u ? delayFor(u->failures, m_settings.freeUserFailures) : 0;
    const qint64 addressDelay = a ? delayFor(a->failures, m_settings.freeAddressFailures) : 0;
    if (userDelay == 0 && addressDelay == 0)
        return 0;
    qint64 slot = now;
    if (userDelay > 0)
        slot = std::max(slot, u->nextSlot);
    if (addressDelay > 0)
        slot = std::max(slot, a->nextSlot);
    if (slot - now > m_settings.maxWaitMs)
        return std::nullopt;
    if (userDelay > 0)
        u->nextSlot = slot + userDelay;
    if (addressDelay > 0)
        a->nextSlot = slot + addressDelay;
    return slot - now;
}

void LoginGuard::failed(const QString &user, const QString &address, qint64 nowMs)
{
    const qint64 now = steadyNow(nowMs);
    QMutexLocker lock(&m_mutex);
    forgetOld(m_users, now);
    forgetOld(m_addresses, now);
    auto count = [&](QHash<QString, Entry> &entries, const QString &key, int free, const char *what) {
        Entry &e = entries[key];
        if (now - e.lastFailure > m_settings.forgetMs && e.nextSlot <= now)
            e = Entry{};
        ++e.failures;
        e.lastFailure = now;
        // One line per burst: when the slowing starts, not for every further failure.
        if (e.failures >= free && !e.logged) {
            e.logged = true;
            qCWarning(lcGuard).noquote() << "repeated failed logins" << what << key
                                         << "- further attempts are slowed down";
        }
    };
    count(m_users, user, m_settings.freeUserFailures, "of user");
    count(m_addresses, address, m_settings.freeAddressFailures, "from");
}

void LoginGuard::succeeded(const QString &user)
{
    QMutexLocker lock(&m_mutex);
    m_users.remove(user);
}
