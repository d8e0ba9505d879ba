#pragma once

// Slows down guessing of passwords without locking the real users out. Failed logins are
// counted per user and address, and per address. After a few failures of one user from
// one address, each further attempt of that user from there waits for a slot; after more
// failures from one address, so does every attempt from there. The slots are spaced by a
// delay that doubles with every failure up to a ceiling; parallel attempts share them, so
// more connections do not guess faster, and an attempt whose slot lies too far ahead is
// refused at once. A user with the right password from an address without failures is
// never held up by failures elsewhere. A success clears the failures of that user at
// that address and lets that user pass the address's own slowing from then on (until a
// failure of the user there); failures are forgotten after a while without one. Shared
// by all session threads.
//
// What the guard holds is bounded whatever the peers send: a user name is kept to its first
// kMaxUserChars characters, and each table keeps at most kMaxEntries entries (past that, the
// entries whose last event lies furthest back go first).

#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

class LoginGuard
{
public:
    struct Settings
    {
        int freeUserFailures = 3;     // of one user from one address
        int freeAddressFailures = 10; // from one address, of any users
        int baseDelayMs = 1000;
        int maxDelayMs = 30000;
        // An attempt that would wait longer than this is refused without being checked.
        int maxWaitMs = 50000;
        // Failures are forgotten after this long without one.
        int forgetMs = 15 * 60 * 1000;
        // A success lets its user pass the address's slowing for this long.
        int trustMs = 24 * 60 * 60 * 1000;
    };

    static constexpr qsizetype kMaxUserChars = 128;
    static constexpr qsizetype kMaxEntries = 10000;

    explicit LoginGuard(const Settings &settings) : m_settings(settings) {}

    // The time in ms after which the attempt may be checked (0: at once), its slot taken;
    // nullopt when it is to be refused without a check. nowMs: a steady clock, for tests.
    // An empty user: an attempt without a name worth keeping, slowed by its address only.
    std::optional<qint64> admit(const QString &user, const QString &address, qint64 nowMs = -1);
    // A refused login. An empty user: it counts against its address only (a login refused
    // without a check of its name).
    void failed(const QString &user, const QString &address, qint64 nowMs = -1);
    void succeeded(const QString &user, const QString &address, qint64 nowMs = -1);

    const Settings &settings() const { return m_settings; }
    // Entries held (of users at addresses, of addresses, of trusted users at addresses).
    qsizetype entries() const;
    // Characters of user names held.
    qsizetype nameChars() const;

private:
    struct Entry
    {
        int failures = 0;
        qint64 lastFailure = 0;
        qint64 nextSlot = 0;
        bool logged = false;
    };
    struct AddressEntry : Entry
    {
        // Users with a success from this address since their last failure here, by the
        // time of that success.
        QHash<QString, qint64> trusted;
        qint64 lastSuccess = 0;
    };
    // The delay between slots of an entry with n failures, with `free` failures let pass.
    qint64 delayFor(int failures, int free) const;
    bool expired(const Entry &e, qint64 now) const;
    bool expired(const AddressEntry &e, qint64 now) const;
    // Makes room for one more entry in the tables.
    void makeRoom(qint64 now);

    Settings m_settings;
    mutable QMutex m_mutex;
    QHash<QString, Entry> m_pairs; // by user and address
    QHash<QString, AddressEntry> m_addresses;
};
