/*
 * Keeps two tables under one mutex: failure entries per user and address, and per address, where
 * each address entry also maps the users trusted there to the time of their success. admit drops
 * expired entries it finds and, when either entry applies a delay, hands out the later of their
 * next slots and moves each applying entry's slot on by its own delay. failed and succeeded update
 * counts and trust after a check, each making room first, because the operator[] that follows may
 * insert. Times come from a steady clock unless a test passes its own.
 */
#include "server/loginguard.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QMutexLocker>

#include <algorithm>
#include <vector>

Q_LOGGING_CATEGORY(lcGuard, "fendrake.server.session", QtInfoMsg)

namespace {

// Users one address remembers as trusted.
constexpr qsizetype kTrustedPerAddress = 1000;

qint64 steadyNow(qint64 nowMs)
{
    // A negative nowMs means no time was given; the deadline of QDeadlineTimer::current() is a
    // monotonic reading in milliseconds.
    return nowMs >= 0 ? nowMs : QDeadlineTimer::current().deadline();
}

QString pairKey(const QString &user, const QString &address)
{
    return user + u'\n' + address;
}

// A name as the guard keeps it: no peer makes it hold more than a real name's length.
QString keptUser(const QString &user)
{
    return user.size() > LoginGuard::kMaxUserChars ? user.left(LoginGuard::kMaxUserChars) : user;
}

// A full table first loses its expired entries, then the quarter whose last event lies
// furthest back: a flood of names or addresses costs the oldest entries, not memory.
template <typename Map, typename Expired, typename LastEvent>
void makeRoomIn(Map &map, const Expired &expired, const LastEvent &lastEvent)
{
    // Only a full table is pruned, so entries are never dropped while there is room.
    if (map.size() < LoginGuard::kMaxEntries)
        return;
    map.removeIf([&](const auto &it) { return expired(it.value()); });
    if (map.size() < LoginGuard::kMaxEntries)
        return;
    std::vector<qint64> times;
    times.reserve(size_t(map.size()));
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        times.push_back(lastEvent(it.value()));
    // With 10000 entries, cut points at index 2500; nth_element puts the 2500th smallest
    // last-event time there, and entries at or before it are removed until drop reaches zero,
    // since ties at that time would otherwise remove more than a quarter.
    const auto cut = times.begin() + qsizetype(times.size() / 4);
    std::nth_element(times.begin(), cut, times.end());
    qsizetype drop = map.size() / 4;
    map.removeIf([&](const auto &it) {
        if (drop == 0 || lastEvent(it.value()) > *cut)
            return false;
        --drop;
        return true;
    });
}

}  // namespace

qint64 LoginGuard::delayFor(int failures, int free) const
{
    if (failures < free)
        return 0;
    // Capped at 20 doublings so the shift stays small before the ceiling applies. With base 1000
    // and free 3, failures 3 give 1000 ms and failures 5 give 4000 ms.
    const int doublings = std::min(failures - free, 20);
    return std::min<qint64>(qint64(m_settings.baseDelayMs) << doublings, m_settings.maxDelayMs);
}

bool LoginGuard::expired(const Entry &e, qint64 now) const
{
    // An entry is forgotten only when forgetMs has passed since its last failure and no slot it
    // handed out still lies ahead.
    return now - e.lastFailure > m_settings.forgetMs && e.nextSlot <= now;
}

bool LoginGuard::expired(const AddressEntry &e, qint64 now) const
{
    // An address entry also stays while a success there lies within trustMs, because its trusted
    // users are kept in it.
    return expired(static_cast<const Entry &>(e), now) && now - e.lastSuccess > m_settings.trustMs;
}

void LoginGuard::makeRoom(qint64 now)
{
    makeRoomIn(
        m_pairs, [&](const Entry &e) { return expired(e, now); },
        [](const Entry &e) { return std::max(e.lastFailure, e.nextSlot); });
    makeRoomIn(
        m_addresses, [&](const AddressEntry &e) { return expired(e, now); },
        [](const AddressEntry &e) { return std::max({e.lastFailure, e.nextSlot, e.lastSuccess}); });
}

qsizetype LoginGuard::entries() const
{
    QMutexLocker lock(&m_mutex);
    qsizetype n = m_pairs.size() + m_addresses.size();
    for (const AddressEntry &a : m_addresses)
        n += a.trusted.size();
    return n;
}

qsizetype LoginGuard::nameChars() const
{
    QMutexLocker lock(&m_mutex);
    qsizetype n = 0;
    for (auto it = m_pairs.cbegin(); it != m_pairs.cend(); ++it)
        n += it.key().size();
    for (const AddressEntry &a : m_addresses) {
        for (auto it = a.trusted.cbegin(); it != a.trusted.cend(); ++it)
            n += it.key().size();
    }
    return n;
}

std::optional<qint64> LoginGuard::admit(const QString &fullUser, const QString &address, qint64 nowMs)
{
    const qint64 now = steadyNow(nowMs);
    const QString user = keptUser(fullUser);
    QMutexLocker lock(&m_mutex);
    Entry *pair = nullptr;
    // An empty user has no pair entry, so only the address can slow it.
    if (auto it = user.isEmpty() ? m_pairs.end() : m_pairs.find(pairKey(user, address)); it != m_pairs.end()) {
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
            // An empty user is never found among the trusted, so its address always applies.
            const auto trust = user.isEmpty() ? it->trusted.cend() : it->trusted.constFind(user);
            // A user who got in from here passes the slowing that other names caused.
            if (trust == it->trusted.cend() || now - *trust > m_settings.trustMs)
                addr = &*it;
        }
    }
    const qint64 pairDelay = pair ? delayFor(pair->failures, m_settings.freeUserFailures) : 0;
    const qint64 addressDelay = addr ? delayFor(addr->failures, m_settings.freeAddressFailures) : 0;
    if (pairDelay == 0 && addressDelay == 0)
        return 0;
    // With pair->nextSlot at now+3000 and the address not applying, the attempt waits 3000 ms and
    // the pair's next slot becomes now+3000 plus its delay.
    qint64 slot = now;
    if (pairDelay > 0)
        slot = std::max(slot, pair->nextSlot);
    if (addressDelay > 0)
        slot = std::max(slot, addr->nextSlot);
    // A refused attempt takes no slot, so refusals do not push later slots further out.
    if (slot - now > m_settings.maxWaitMs)
        return std::nullopt;
    if (pairDelay > 0)
        pair->nextSlot = slot + pairDelay;
    if (addressDelay > 0)
        addr->nextSlot = slot + addressDelay;
    return slot - now;
}

void LoginGuard::failed(const QString &fullUser, const QString &address, qint64 nowMs)
{
    const qint64 now = steadyNow(nowMs);
    const QString user = keptUser(fullUser);
    QMutexLocker lock(&m_mutex);
    makeRoom(now);
    auto count = [&](Entry &e, int free, const QString &what) {
        // A failure after expiry starts a new burst: counting restarts at one and the warning may
        // be logged again.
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
    if (!user.isEmpty())
        count(m_pairs[pairKey(user, address)], m_settings.freeUserFailures,
              QStringLiteral("of user %1 from %2").arg(user, address));
    AddressEntry &addr = m_addresses[address];
    // A failure here ends the user's trust at this address.
    if (!user.isEmpty())
        addr.trusted.remove(user);
    count(addr, m_settings.freeAddressFailures, QStringLiteral("from %1").arg(address));
}

void LoginGuard::succeeded(const QString &fullUser, const QString &address, qint64 nowMs)
{
    const qint64 now = steadyNow(nowMs);
    const QString user = keptUser(fullUser);
    QMutexLocker lock(&m_mutex);
    m_pairs.remove(pairKey(user, address));
    makeRoom(now);
    AddressEntry &addr = m_addresses[address];
    // A full trusted table drops only trusts older than trustMs; if it is still full the user is
    // not added, though lastSuccess is still updated.
    if (addr.trusted.size() >= kTrustedPerAddress)
        addr.trusted.removeIf(
            [&](const auto &it) { return now - it.value() > m_settings.trustMs; });
    if (addr.trusted.size() < kTrustedPerAddress)
        addr.trusted.insert(user, now);
    addr.lastSuccess = now;
}
