/*
 * Issues and checks transfer tokens inside the server with Qt. issue builds the payload and signs
 * it with mac, whose HMAC-SHA256 over the same label, written as lower-case hex, matches what
 * transfercheck computes. verify hands the check to transfercheck::VerifyToken, so the server and
 * the file servers accept the same tokens.
 */
#include "server/transfertoken.h"

#include "server/serverconfig.h"
#include "server/transfercheck.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

TransferTokens::TransferTokens(QByteArray secret, int lifetimeSeconds)
    : m_secret(std::move(secret)), m_lifetime(lifetimeSeconds)
{}

QByteArray TransferTokens::readSecretFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw ConfigError(QStringLiteral("cannot read the transfer secret %1: %2")
                              .arg(fileName, f.errorString()));
    // Only the read and write bits of group and others count here.
    const QFileDevice::Permissions open = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther;
    if (QFileInfo(fileName).permissions() & open)
        throw ConfigError(QStringLiteral("the transfer secret %1 is open to others").arg(fileName));
    // readLine keeps the line end; trimmed() removes it along with the surrounding whitespace.
    const QByteArray secret = f.readLine().trimmed();
    if (secret.size() < 16)
        throw ConfigError(QStringLiteral("the transfer secret %1 is too short").arg(fileName));
    return secret;
}

QByteArray TransferTokens::mac(const QByteArray &payload) const
{
    return QMessageAuthenticationCode::hash("fendrake-transfer:" + payload, m_secret,
                                            QCryptographicHash::Sha256)
        .toHex();
}

QByteArray TransferTokens::issue(quint64 sessionId, qint64 nowUnix) const
{
    if (!enabled())
        return {};
    // 64 random bits in hex, left-padded with zeros: 0xab gives "00000000000000ab", so the nonce
    // always has 16 digits.
    const QByteArray nonce =
        QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
    // With nowUnix 100, lifetime 60 and session 7, the payload is "160-7-<nonce>". No field holds
    // '-', so VerifyToken finds the expiry before the first '-' and the mac after the last.
    const QByteArray payload = QByteArray::number(nowUnix + m_lifetime) + '-' +
                               QByteArray::number(sessionId) + '-' + nonce;
    return payload + '-' + mac(payload);
}

bool TransferTokens::verify(const QByteArray &token, qint64 nowUnix) const
{
    if (!enabled())
        return false;
    return transfercheck::VerifyToken(std::string_view(m_secret.constData(), size_t(m_secret.size())),
                                      std::string_view(token.constData(), size_t(token.size())),
                                      nowUnix);
}
