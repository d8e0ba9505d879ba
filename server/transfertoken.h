#pragma once

// Short-lived tokens with which a session's client signs in to the file servers of the
// update (the HTTP "chk" value, the FTP password).
//
// A token is "<expires>-<session>-<nonce>-<mac>": expires is the Unix time (UTC seconds)
// after which it is refused, session the issuing session's id, nonce 16 random hex digits,
// mac the hex HMAC-SHA256 of "fendrake-transfer:<expires>-<session>-<nonce>" with the
// server secret that the file servers share. Nothing in it is a password: it proves only
// that appserver issued it to a logged-in session a short time ago.

#include <QByteArray>
#include <QString>

class TransferTokens
{
public:
    // secret empty: no tokens are issued.
    TransferTokens(QByteArray secret, int lifetimeSeconds);

    // Reads the secret from a file (its first line, blanks trimmed); throws ConfigError
    // when the file is unreadable, open to others or holds less than 16 bytes.
    static QByteArray readSecretFile(const QString &fileName);

    bool enabled() const { return !m_secret.isEmpty(); }
    int lifetimeSeconds() const { return m_lifetime; }

    // A token for the session, valid from now for the lifetime; empty when not enabled.
    QByteArray issue(quint64 sessionId, qint64 nowUnix) const;
    // True when the token carries a fitting mac and has not expired at nowUnix.
    bool verify(const QByteArray &token, qint64 nowUnix) const;

private:
    QByteArray mac(const QByteArray &payload) const;

    QByteArray m_secret;
    int m_lifetime;
};
