/*
 * Reads and writes the line-based manifest text, signs it and checks signatures with Ed25519
 * through libsodium, and compares bytes or files with an entry by size and SHA-256. VerifyManifest
 * checks the detached signature over the exact bytes first and only then hands them to
 * Manifest::parse, so every parsed field comes from signed text. GenerateKeyPair, SignManifest and
 * VerifyManifest call initSodium before touching libsodium. Name lookups go through
 * NormalisedName, so letter case and the kind of separator never make two names differ.
 */
#include "platform/update/manifest.h"

#include "platform/update/updateerror.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <mutex>

namespace update {

namespace {

// Must equal the whole first line byte for byte; a first line ending in a carriage return or
// holding extra blanks is refused as a manifest this program does not read.
const QByteArray kHeader = QByteArrayLiteral("fendrake-manifest 1");

void initSodium()
{
    static std::once_flag once;
    // If sodium_init fails, the exception leaves call_once without marking it done, so the next
    // call tries again.
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw Error(QStringLiteral("The signature library cannot be started."));
    });
}

Error malformed(int line)
{
    return Error(QStringLiteral("The update manifest is malformed (line %1).").arg(line));
}

// "<size> <sha256 hex> <name>"
ManifestEntry parseEntry(const QString &rest, int line)
{
    const qsizetype a = rest.indexOf(u' ');
    const qsizetype b = a < 0 ? -1 : rest.indexOf(u' ', a + 1);
    // a and b are the first two blanks; the three tests demand a non-empty size, a non-empty hash
    // and a non-empty name. Everything after the second blank is the name, so "5 <hash> my
    // file.txt" yields the name "my file.txt".
    if (a <= 0 || b <= a + 1 || b + 1 >= rest.size())
        throw malformed(line);
    bool ok = false;
    ManifestEntry e;
    e.size = rest.left(a).toLongLong(&ok);
    const QString hex = rest.mid(a + 1, b - a - 1);
    e.sha256 = QByteArray::fromHex(hex.toLatin1());
    e.name = rest.mid(b + 1);
    // fromHex skips characters that are not hex digits, so requiring both 64 characters and 32
    // decoded bytes means exactly 64 hex digits.
    if (!ok || e.size < 0 || hex.size() != 64 || e.sha256.size() != 32)
        throw malformed(line);
    // Control characters are refused; a carriage return left by a CRLF line end lands at the end
    // of the name and fails here.
    for (const QChar c : e.name) {
        if (c.unicode() < 0x20)
            throw malformed(line);
    }
    return e;
}

QString entryText(const char *kind, const ManifestEntry &e)
{
    // Writes the form parseEntry reads, with the hash as lower-case hex.
    return QLatin1String(kind) + u' ' + QString::number(e.size) + u' ' +
           QString::fromLatin1(e.sha256.toHex()) + u' ' + e.name;
}

} // namespace

QString NormalisedName(const QString &name)
{
    QString n = name;
    n.replace(u'/', u'\\');
    return n.toLower();
}

QByteArray Manifest::toText() const
{
    // Lines go out as header, program, area, the optional version and list, then the files, with a
    // trailing newline; parse sees that final empty piece as a blank line and skips it.
    QStringList lines{QString::fromLatin1(kHeader), QStringLiteral("program ") + program,
                      QStringLiteral("area ") + area};
    if (!version.isEmpty())
        lines << QStringLiteral("version ") + version;
    if (list)
        lines << entryText("list", *list);
    for (const ManifestEntry &e : files)
        lines << entryText("file", e);
    return (lines.join(u'\n') + u'\n').toUtf8();
}

Manifest Manifest::parse(const QByteArray &text)
{
    const QList<QByteArray> raw = text.split('\n');
    if (raw.isEmpty() || raw.first() != kHeader)
        throw Error(QStringLiteral("The update manifest is not one this program reads."));
    Manifest m;
    for (int i = 1; i < raw.size(); ++i) {
        const QString line = QString::fromUtf8(raw.at(i));
        if (line.isEmpty())
            continue;
        const qsizetype sp = line.indexOf(u' ');
        if (sp <= 0)
            throw malformed(i + 1);
        const QString kind = line.left(sp);
        const QString rest = line.mid(sp + 1);
        // A repeated program, area or version line replaces the earlier one; a second list line
        // fails the !m.list test and falls through to the malformed branch, as does any unknown
        // kind.
        if (kind == QLatin1String("program"))
            m.program = rest;
        else if (kind == QLatin1String("area"))
            m.area = rest;
        else if (kind == QLatin1String("version"))
            m.version = rest;
        else if (kind == QLatin1String("list") && !m.list)
            m.list = parseEntry(rest, i + 1);
        else if (kind == QLatin1String("file"))
            m.files.append(parseEntry(rest, i + 1));
        else
            throw malformed(i + 1);
    }
    // Only program and area are required; version, list and file lines may all be absent.
    if (m.program.isEmpty() || m.area.isEmpty())
        throw Error(QStringLiteral("The update manifest names no program or area."));
    return m;
}

const ManifestEntry *Manifest::find(const QString &name) const
{
    const QString n = NormalisedName(name);
    for (const ManifestEntry &e : files) {
        // The first match wins; the pointer refers into files and stays valid while files is
        // unchanged and the manifest lives.
        if (NormalisedName(e.name) == n)
            return &e;
    }
    return nullptr;
}

bool Manifest::isArea(const QString &other) const
{
    return NormalisedName(area) == NormalisedName(other);
}

KeyPair GenerateKeyPair()
{
    initSodium();
    KeyPair k;
    k.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    k.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(k.publicKey.data()),
                        reinterpret_cast<unsigned char *>(k.secretKey.data()));
    return k;
}

QByteArray PublicKeyFromText(const QString &base64)
{
    // Whitespace around the text is removed, any other non-base64 character aborts decoding, and a
    // wrong length gives empty, which VerifyManifest then refuses as no configured key.
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return {};
    return decoded.decoded;
}

QByteArray SignManifest(const QByteArray &text, const QByteArray &secretKey)
{
    initSodium();
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
        throw Error(QStringLiteral("The signing key is not an Ed25519 secret key."));
    QByteArray sig(crypto_sign_BYTES, '\0');
    // The signature covers the exact bytes, so any later change to the text, even to a line end,
    // makes verification fail.
    crypto_sign_detached(reinterpret_cast<unsigned char *>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(text.constData()),
                         quint64(text.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return sig.toBase64();
}

Manifest VerifyManifest(const QByteArray &text, const QByteArray &signatureBase64,
                        const QByteArray &publicKey)
{
    initSodium();
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        throw Error(QStringLiteral("No update key is configured: updates cannot be verified."));
    const auto sig = QByteArray::fromBase64Encoding(signatureBase64.trimmed(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    // The length test comes first, so a signature of the wrong size never reaches
    // crypto_sign_verify_detached.
    if (!sig || sig.decoded.size() != crypto_sign_BYTES ||
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(sig.decoded.constData()),
                                    reinterpret_cast<const unsigned char *>(text.constData()),
                                    quint64(text.size()),
                                    reinterpret_cast<const unsigned char *>(publicKey.constData())) != 0)
        throw Error(QStringLiteral("The update's signature does not verify."));
    return Manifest::parse(text);
}

QByteArray Sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray FileSha256(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    // addData reads the device in blocks; an open or read failure gives an empty result, which
    // never equals a 32-byte entry hash.
    if (!h.addData(&f))
        return {};
    return h.result();
}

bool Matches(const ManifestEntry &entry, const QByteArray &bytes)
{
    return bytes.size() == entry.size && Sha256(bytes) == entry.sha256;
}

bool FileMatches(const ManifestEntry &entry, const QString &fileName)
{
    const QFileInfo fi(fileName);
    // Links and non-files are refused even if their target would match; the size test comes before
    // reading the whole file for its hash, and Matches above orders its tests the same way.
    return fi.isFile() && !fi.isSymLink() && fi.size() == entry.size &&
           FileSha256(fileName) == entry.sha256;
}

} // namespace update
