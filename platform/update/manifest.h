#pragma once

// Signed update manifests: what the publisher of an update vouches for (each piece's name,
// size and SHA-256), signed with Ed25519. The client holds the publisher's public key and
// checks every piece against a verified manifest before it renames, runs or copies it.
//
// Text form (UTF-8, one entry a line, "\n" line ends):
//   fendrake-manifest 1
//   program <program folder name>
//   area <area: "program", "Shared", "Custom\<DOMAIN>" or "Tools\<tool>">
//   version <version>                      (program area)
//   list <size> <sha256 hex> <list name>   (list areas: the file list itself)
//   file <size> <sha256 hex> <name>        (one per piece or file; the name may hold blanks)
// The signature is a detached Ed25519 signature of the exact text, in base64.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace update {

struct ManifestEntry
{
    QString name;
    qint64 size = -1;
    QByteArray sha256; // 32 raw bytes
};

class Manifest
{
public:
    QString program;
    QString area;
    QString version;
    std::optional<ManifestEntry> list;
    QList<ManifestEntry> files;

    QByteArray toText() const;
    // Throws update::Error for anything but the form above.
    static Manifest parse(const QByteArray &text);

    // The entry of a name; names compare without regard to letter case, "/" and "\" alike.
    const ManifestEntry *find(const QString &name) const;

    // True when the area names the same place ("Custom\DEMO" = "custom/demo").
    bool isArea(const QString &area) const;
};

// The same name form for comparisons: "\" separators, lower case.
QString NormalisedName(const QString &name);

// Ed25519 keys: public 32 bytes, secret 64 bytes (libsodium's form).
struct KeyPair
{
    QByteArray publicKey;
    QByteArray secretKey;
};
KeyPair GenerateKeyPair();
// A public key from its base64 text; empty when the text is not one.
QByteArray PublicKeyFromText(const QString &base64);

// The base64 signature of a manifest text.
QByteArray SignManifest(const QByteArray &text, const QByteArray &secretKey);
// Checks the signature and parses the text. Throws update::Error when the key is missing,
// the signature does not fit or the text is malformed.
Manifest VerifyManifest(const QByteArray &text, const QByteArray &signatureBase64,
                        const QByteArray &publicKey);

QByteArray Sha256(const QByteArray &bytes);
// The SHA-256 of a file, read in blocks; empty when it cannot be read.
QByteArray FileSha256(const QString &fileName);

// True when the bytes are the entry's piece.
bool Matches(const ManifestEntry &entry, const QByteArray &bytes);
// True when the file is the entry's piece (size first, then the hash).
bool FileMatches(const ManifestEntry &entry, const QString &fileName);

} // namespace update
