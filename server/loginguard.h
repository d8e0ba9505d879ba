#pragma once

// Slows down guessing of passwords: after a few failed logins of one user, or from one
// address, each further attempt of that user or address waits for a slot, the slots
// spaced by a delay that doubles with every failure up to a ceiling. Parallel attempts
// share the slots, so more connections do not guess faster; an attempt whose slot lies
// too far ahead is refused at once. A success clears the user's failures; an address
// keeps its failures until it has been quiet for a while. Shared by all session threads.

#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

class LoginGuard
{
public:
    struct Settings
    {
        int freeUserFailures = 3;
        int freeAddressFailures = 10;
        int baseDelayMs = 1000;
        int maxDelayMs = 30000;
        // An attempt that would wait longer than this is refused without being checked.
        int maxWaitMs = 60000;
        // Failures are forgotten after this long without one.
        int forgetMs = 15 * 60 * 1000;
    };

    explicit LoginGuard(const Settings &settings) : m_settings(settings) {}

    // The time in ms after which the attempt may be checked (0: at once), its slot taken;
    // nullopt when it is to be refused without a check. nowMs: a steady clock, for tests.
    std::optional<qint64> admit(const QString &user, const QString &address, qint64 nowMs = -1);
    void failed(const QString &user, const QString &address, qint64 nowMs = -1);
    void succeeded(const QString &user);

    const Settings &settings() const { return m_settings; }

private:
    struct Entry
    {
        int failures = 0;
        qint64 lastFailure = 0;
        qint64 nextSlot = 0;
        bool logged = false;
    };
    // The delay between slots of an entry with n failures, with `free` failures let pass.
    qint64 delayFor(int failures, int free) const;
    void forgetOld(QHash<QString, Entry> &entries, qint64 now);

    Settings m_settings;
    QMutex m_mutex;
    QHash<QString, Entry> m_users;
    QHash<QString, Entry> m_addresses;
};
