/*
 * Handles local copies of repository documents: it checks names and document types, makes private
 * cache folders, removes stale files once per run, says which files the desktop may open, and
 * tracks what each copy was when fetched. Each folder's ".fetched" record is read and rewritten
 * whole by readRecord and writeRecord. RecordFetched stores a copy's SHA-256 right after fetching,
 * and FetchedHash and ChangedSinceFetched later compare the file against it. The first
 * DocumentCacheFolder() call of a run also starts the clean-up.
 */
#include "frame/documentfiles.h"

#include "frame/ucl/runfolders.h"
#include "frame/ucl/widgets.h"
#include "platform/files/wholefile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMap>
#include <QRegularExpression>

#include <atomic>

Q_LOGGING_CATEGORY(lcDocFiles, "fendrake.frame.documents", QtWarningMsg)

namespace docfiles {
namespace {

// Set by the first DocumentCacheFolder() call of the run. exchange() tests and sets in one step,
// so only one caller runs the clean-up even when several threads ask at once.
std::atomic_bool g_cleaned{false};

bool makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
}

// The leading dot makes this a hidden file. RemoveFilesOlderThan lists hidden files too, so a
// record not rewritten for kCacheDays is removed like any other file.
const QString kFetchedRecord = QStringLiteral(".fetched");

// The record of a folder: file name to the SHA-256 it had when fetched. One line per file:
// the hash in hex, a blank, the name.
QMap<QString, QByteArray> readRecord(const QString &folder)
{
    QMap<QString, QByteArray> record;
    QFile f(QDir(folder).filePath(kFetchedRecord));
    if (!f.open(QIODevice::ReadOnly))
        return record;
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        // The split is at the first blank, so a name may itself hold blanks: "a1b2 my file.pdf"
        // gives the name "my file.pdf" with the two bytes 0xa1 0xb2. A line with no blank (-1), or
        // one that starts with a blank (0, no hash), is skipped, and so is an empty line.
        const qsizetype blank = line.indexOf(' ');
        if (blank <= 0)
            continue;
        record.insert(QString::fromUtf8(line.mid(blank + 1)),
                      QByteArray::fromHex(line.left(blank)));
    }
    return record;
}

void writeRecord(const QString &folder, const QMap<QString, QByteArray> &record)
{
    QByteArray text;
    // QMap iterates in name order, so the record is always written sorted by name, one line per
    // file, replacing the whole file.
    for (auto it = record.cbegin(); it != record.cend(); ++it)
        text += it.value().toHex() + ' ' + it.key().toUtf8() + '\n';
    QString error;
    if (!files::WriteWholeFile(QDir(folder).filePath(kFetchedRecord), text, &error))
        qCWarning(lcDocFiles) << "cannot write the record of fetched files in" << folder << error;
}

} // namespace

std::optional<QString> CheckedName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
    }
    return name;
}

QString DocumentType(const QString &text)
{
    // Letters and digits of every script: "Müller" stays "Müller". Composed first, so that a
    // letter with its accent is one character; counted in characters, never cut in one.
    QList<char32_t> type;
    for (const char32_t c : text.normalized(QString::NormalizationForm_C).toUcs4()) {
        if (type.size() == kDocumentTypeLength)
            break;
        if (c == U' ')
            type.append(U'_');
        else if (QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'_' || c == U'-')
            type.append(c);
    }
    return QString::fromUcs4(type.constData(), type.size());
}

QString DocumentCacheFolder()
{
    const QString folder = ucl::CacheFolder() + QStringLiteral("Documents/");
    if (!makePrivateFolder(folder))
        qCWarning(lcDocFiles) << "cannot make the document folder private:" << folder;
    if (!g_cleaned.exchange(true)) {
        const int removed = RemoveFilesOlderThan(folder, kCacheDays);
        if (removed > 0)
            qCInfo(lcDocFiles) << removed << "old documents removed from" << folder;
    }
    return folder;
}

QString DocumentCacheFolder(const QString &area, qint64 objectId)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.\\-]*$"));
    // The pattern alone would let ".." through, so it is refused separately. An area must also
    // start with a letter or digit. "invoices" with 42 gives "<cache>/Documents/invoices/42/",
    // while "a/b", ".x" or objectId -1 give an empty string.
    if (!plain.match(area).hasMatch() || area.contains(QLatin1String("..")) || objectId < 0)
        return {};
    const QString base = DocumentCacheFolder() + area;
    const QString folder = base + u'/' + QString::number(objectId) + u'/';
    for (const QString &level : {base, folder})
        makePrivateFolder(level);
    return folder;
}

int RemoveFilesOlderThan(const QString &folder, int days)
{
    if (!ucl::IsInsideOwnFolders(folder))
        return 0;
    const QDateTime limit = QDateTime::currentDateTime().addDays(-days);
    int removed = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi(path);
        // A link is judged by itself and removed as a link.
        if (fi.lastModified() < limit && QFile::remove(path))
            ++removed;
    }
    return removed;
}

QStringList OpenableExtensions()
{
    return {QStringLiteral("pdf"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
            QStringLiteral("png"),  QStringLiteral("gif"),  QStringLiteral("bmp"),
            QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("txt"),
            QStringLiteral("est"),  QStringLiteral("doc"),  QStringLiteral("docx"),
            QStringLiteral("xls"),  QStringLiteral("xlsx"), QStringLiteral("ppt"),
            QStringLiteral("pptx"), QStringLiteral("odt"),  QStringLiteral("ods"),
            QStringLiteral("odp"),  QStringLiteral("rtf"),  QStringLiteral("csv")};
}

bool MayOpen(const QString &fileName)
{
    // Only the text after the last dot counts, in lower case: "Scan.PDF" gives "pdf" and may open,
    // while "README" has no suffix and never may.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return !suffix.isEmpty() && OpenableExtensions().contains(suffix);
}

bool OpenDocument(const QString &path)
{
    if (!MayOpen(path) || !QFileInfo(path).isFile())
        return false;
    // The desktop's opener starts also when no program takes the file: whether one is set
    // up for the type is asked first.
    return ucl::OpenDocument(QFileInfo(path).absoluteFilePath());
}

QByteArray FileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

void RecordFetched(const QString &path)
{
    const QFileInfo fi(path);
    QMap<QString, QByteArray> record = readRecord(fi.absolutePath());
    const QByteArray hash = FileHash(path);
    // An unreadable file drops its entry, so it then counts as not recorded instead of keeping an
    // old hash.
    if (hash.isEmpty())
        record.remove(fi.fileName());
    else
        record.insert(fi.fileName(), hash);
    writeRecord(fi.absolutePath(), record);
}

QByteArray FetchedHash(const QString &path)
{
    const QFileInfo fi(path);
    return readRecord(fi.absolutePath()).value(fi.fileName());
}

bool ChangedSinceFetched(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    const QByteArray fetched = FetchedHash(path);
    // A missing entry yields an empty hash and so true. An unreadable file hashes to empty, which
    // also differs from any recorded hash.
    return fetched.isEmpty() || FileHash(path) != fetched;
}

} // namespace docfiles
