// The publisher's tool for an update folder of appserver:
//
//   fk-update-sign keygen PUBLIC_KEY_FILE SECRET_KEY_FILE
//       a new Ed25519 key pair, each key in base64 on one line; the secret key file is made
//       readable by its owner only. The public key is what clients are built or configured
//       with; the secret key stays with the publisher.
//   fk-update-sign publish PROGRAM_FOLDER SECRET_KEY_FILE [--lists]
//       signs the program folder (<updates>/<program>): update.manifest for the pieces that
//       update.ini names, and filelist.manifest for Shared, each Custom/<domain> and each
//       Tools/<tool> folder that has a filelist.ini. With --lists the file lists are first
//       written anew from the folders' files (DateTime and CRC of each file).

#include "frame/ucl/crc32.h"
#include "frame/ucl/files.h"
#include "platform/files/wholefile.h"
#include "platform/update/manifest.h"
#include "platform/update/updateerror.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileDevice>
#include <QSettings>

#include <cstdio>
#include <stdexcept>

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    return f.readAll();
}

void writeAll(const QString &path, const QByteArray &data, bool ownerOnly = false)
{
    QString error;
    const bool written = files::WriteWholeFile(
        path,
        [&](QIODevice &file, QString *reason) {
            // A secret key is the owner's alone before a byte of it is written.
            auto *f = qobject_cast<QFileDevice *>(&file);
            if (ownerOnly &&
                (!f || !f->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))) {
                *reason = QStringLiteral("it cannot be made readable by its owner only");
                return false;
            }
            return file.write(data) == data.size();
        },
        &error);
    if (!written)
        fail(QStringLiteral("cannot write %1: %2").arg(path, error));
}

update::ManifestEntry entryOf(const QString &name, const QString &path)
{
    const QByteArray bytes = readAll(path);
    return {name, bytes.size(), update::Sha256(bytes)};
}

void writeSigned(const QString &path, const update::Manifest &m, const QByteArray &secret)
{
    const QByteArray text = m.toText();
    writeAll(path, text);
    writeAll(path + QStringLiteral(".sig"), update::SignManifest(text, secret) + '\n');
    std::printf("signed %s (%lld files)\n", qPrintable(path), qlonglong(m.files.size()));
}

// The files of an area, relative to the area folder, without the list and its manifest.
QStringList areaFiles(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(folder).relativeFilePath(path);
        if (rel.startsWith(QLatin1String("filelist."), Qt::CaseInsensitive) || QFileInfo(path).isSymLink())
            continue;
        files << rel;
    }
    files.sort(Qt::CaseInsensitive);
    return files;
}

// prefix: what the section names begin with ("Shared\", "Custom\DEMO\", "" for tools).
void writeList(const QString &folder, const QString &prefix)
{
    QStringList lines;
    qint64 newest = 0;
    QStringList sections;
    for (const QString &rel : areaFiles(folder)) {
        const QString path = QDir(folder).filePath(rel);
        const qint64 dos = ucl::GetFileDosTime(path);
        newest = qMax(newest, dos);
        sections << QStringLiteral("[%1]\r\nDateTime=%2\r\nCRC=%3\r\n")
                        .arg(prefix + QString(rel).replace(u'/', u'\\'))
                        .arg(qint32(quint32(dos)))
                        .arg(qint32(ucl::FileCrc32(path)));
    }
    const qint32 stamp = qint32(ucl::ToDosDateTime(QDateTime::currentDateTimeUtc()));
    lines << QStringLiteral("[General]\r\nDateTime=%1\r\n").arg(stamp);
    writeAll(QDir(folder).filePath(QStringLiteral("filelist.ini")),
             (lines + sections).join(QString()).toUtf8());
}

void publishArea(const QString &programFolder, const QString &program, const QString &areaPath,
                 const QString &area, const QString &prefix, bool lists, const QByteArray &secret)
{
    const QString listFile = QDir(areaPath).filePath(QStringLiteral("filelist.ini"));
    if (lists)
        writeList(areaPath, prefix);
    if (!QFileInfo::exists(listFile))
        return;
    update::Manifest m;
    m.program = program;
    m.area = area;
    m.list = entryOf(prefix + QStringLiteral("filelist.ini"), listFile);
    for (const QString &rel : areaFiles(areaPath))
        m.files << entryOf(prefix + QString(rel).replace(u'/', u'\\'), QDir(areaPath).filePath(rel));
    Q_UNUSED(programFolder);
    writeSigned(QDir(areaPath).filePath(QStringLiteral("filelist.manifest")), m, secret);
}

void publish(const QString &programFolder, const QString &secretFile, bool lists)
{
    const QByteArray secret = QByteArray::fromBase64(readAll(secretFile).trimmed());
    const QDir dir(programFolder);
    const QString program = dir.dirName();
    const QString updateIni = dir.filePath(QStringLiteral("update.ini"));
    if (QFileInfo::exists(updateIni)) {
        QSettings ini(updateIni, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("Update"));
        update::Manifest m;
        m.program = program;
        m.area = QStringLiteral("program");
        m.version = ini.value(QStringLiteral("Version")).toString();
        for (const char *key : {"EXE", "DIFF", "PATCH"}) {
            const QString name = ini.value(QLatin1String(key)).toString();
            if (!name.isEmpty() && QFileInfo(dir.filePath(name)).isFile())
                m.files << entryOf(name, dir.filePath(name));
        }
        writeSigned(dir.filePath(QStringLiteral("update.manifest")), m, secret);
    }
    const QString shared = dir.filePath(QStringLiteral("Shared"));
    if (QFileInfo(shared).isDir())
        publishArea(programFolder, program, shared, QStringLiteral("Shared"),
                    QStringLiteral("Shared\\"), lists, secret);
    for (const QString &domain : QDir(dir.filePath(QStringLiteral("Custom"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        publishArea(programFolder, program, dir.filePath(QStringLiteral("Custom/") + domain),
                    QStringLiteral("Custom\\") + domain,
                    QStringLiteral("Custom\\%1\\").arg(domain), lists, secret);
    }
    for (const QString &tool : QDir(dir.filePath(QStringLiteral("Tools"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        publishArea(programFolder, program, dir.filePath(QStringLiteral("Tools/") + tool),
                    QStringLiteral("Tools\\") + tool, QString(), lists, secret);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 4 && args.at(1) == QLatin1String("keygen")) {
            const update::KeyPair k = update::GenerateKeyPair();
            writeAll(args.at(2), k.publicKey.toBase64() + '\n');
            writeAll(args.at(3), k.secretKey.toBase64() + '\n', true);
            return 0;
        }
        if ((args.size() == 4 || args.size() == 5) && args.at(1) == QLatin1String("publish")) {
            const bool lists = args.size() == 5 && args.at(4) == QLatin1String("--lists");
            if (args.size() == 5 && !lists)
                fail(QStringLiteral("unknown option %1").arg(args.at(4)));
            publish(args.at(2), args.at(3), lists);
            return 0;
        }
        std::fprintf(stderr, "usage: fk-update-sign keygen PUBLIC SECRET\n"
                             "       fk-update-sign publish PROGRAM_FOLDER SECRET [--lists]\n");
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fk-update-sign: %s\n", e.what());
        return 1;
    }
}
