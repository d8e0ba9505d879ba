/*
 * Maps a namespace, a car id and a client's file name to a path under the root folder, then
 * stores, fetches, removes or lists plain files there. Every path is built in folder() and
 * filePath(), which refuse a bad namespace, a negative car id or a refused name, so each public
 * method gets a path inside the root or none. storeNew builds a fresh name and then goes through
 * store, so it is checked by the same rules.
 */
#include "server/repository.h"

#include "platform/files/wholefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcRepository, "fendrake.server.repository", QtWarningMsg)

Repository::Repository(QString root) : m_root(std::move(root)) {}

std::optional<QString> Repository::storedName(const QString &clientName)
{
    // The name is trimmed first, so " a.pdf " is stored as "a.pdf".
    const QString name = clientName.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    if (name.startsWith(u'/') || name.startsWith(u'\\'))
        return std::nullopt;
    // Refuses a drive-letter prefix such as "C:x", which would name another drive on Windows.
    if (name.size() >= 2 && name.at(1) == u':' && name.at(0).isLetter())
        return std::nullopt;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
    }
    // Both separators split the name on every system, so "a\\..\\b" is refused for its ".." part
    // just as "a/../b" is.
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList parts = name.split(separators);
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return std::nullopt;
    }
    // Only the part after the last separator is kept: "scans/front.jpg" gives "front.jpg", while
    // "scans/" gives an empty base and is refused.
    const QString base = parts.last();
    if (base.isEmpty() || base == QLatin1String("."))
        return std::nullopt;
    return base;
}

bool Repository::isValidNamespace(const QString &ns)
{
    // One letter or digit, then up to 99 more characters, so a namespace is 1 to 100 characters
    // long.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.\\-]{0,99}$"));
    // The regex alone would let "a..b" through; this check refuses any "..", not only a whole ".."
    // component.
    return re.match(ns).hasMatch() && !ns.contains(QLatin1String(".."));
}

bool Repository::isValidExtension(const QString &ext)
{
    static const QRegularExpression re(QStringLiteral("^\\.[A-Za-z0-9]{1,10}$"));
    return re.match(ext).hasMatch();
}

std::optional<QString> Repository::folder(const QString &ns, qint64 carId) const
{
    if (!isValidNamespace(ns) || carId < 0)
        return std::nullopt;
    // With ns "Fendrake.CarPhotos" and car 42 this gives "<root>/Fendrake.CarPhotos/42".
    return m_root + u'/' + ns + u'/' + QString::number(carId);
}

std::optional<QString> Repository::filePath(const QString &ns, qint64 carId,
                                            const QString &clientName) const
{
    const auto dir = folder(ns, carId);
    const auto name = storedName(clientName);
    if (!dir || !name)
        return std::nullopt;
    return *dir + u'/' + *name;
}

bool Repository::store(const QString &ns, qint64 carId, const QString &clientName,
                       const QByteArray &data)
{
    const auto path = filePath(ns, carId, clientName);
    if (!path)
        return false;
    // Creates the car's folder on the first store; mkpath also succeeds when it already exists.
    if (!QDir().mkpath(QFileInfo(*path).path()))
        return false;
    // A store that fails (a full disk) leaves the file of that name as it was.
    QString error;
    if (!files::WriteWholeFile(*path, data, &error)) {
        qCWarning(lcRepository).noquote() << "cannot store" << *path << error;
        return false;
    }
    return true;
}

std::optional<QString> Repository::storeNew(const QString &ns, qint64 carId,
                                            const QString &fileType, const QString &extension,
                                            const QByteArray &data)
{
    // Letters and digits of every script (with their accents), "_" and "-": names the
    // repository's folders hold on any system.
    static const QRegularExpression typeRe(QStringLiteral("^[\\p{L}\\p{N}\\p{M}_\\-]{0,40}$"));
    // A file without an extension is stored without one.
    if (!typeRe.match(fileType).hasMatch() ||
        (!extension.isEmpty() && !isValidExtension(extension)))
        return std::nullopt;
    // The folder is checked before the name is built, so a bad namespace or car id yields nullopt
    // without touching the disk.
    const auto dir = folder(ns, carId);
    if (!dir)
        return std::nullopt;
    // "<id>_<type>_<time>": the document lists show an object's files by their id prefix and
    // read the type between the first two underscores.
    const QString stem = QString::number(carId) + u'_' +
                         (fileType.isEmpty() ? QStringLiteral("DOC") : fileType) + u'_' +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    // The extension is appended as given, with its dot: car 42, type "" and ".jpg" give
    // "42_DOC_<17-digit time>.jpg".
    QString name = stem + extension;
    // Two stores in the same millisecond would collide, so a counter starting at 2 is appended:
    // "…_2.jpg", then "…_3.jpg".
    for (int n = 2; QFileInfo::exists(*dir + u'/' + name); ++n)
        name = stem + u'_' + QString::number(n) + extension;
    // The type regex has no '/' or '\\', so storedName keeps this name whole.
    if (!store(ns, carId, name, data))
        return std::nullopt;
    return name;
}

bool Repository::remove(const QString &ns, qint64 carId, const QString &clientName)
{
    const auto path = filePath(ns, carId, clientName);
    // isFile makes a directory or a missing name return false rather than being removed.
    return path && QFileInfo(*path).isFile() && QFile::remove(*path);
}

std::optional<QByteArray> Repository::fetch(const QString &ns, qint64 carId,
                                            const QString &clientName) const
{
    const auto path = filePath(ns, carId, clientName);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    // Refuses a directory of that name as well as a file that cannot be opened.
    if (!QFileInfo(*path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

std::optional<QList<QPair<QString, qint64>>> Repository::list(const QString &ns, qint64 carId) const
{
    const auto dir = folder(ns, carId);
    if (!dir)
        return std::nullopt;
    QList<QPair<QString, qint64>> out;
    const QFileInfoList entries =
        QDir(*dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : entries)
        out.append({fi.fileName(), fi.size()});
    return out;
}
