// The data module's synchronisation of the shared, custom and tool files with the lists the
// server keeps ("filelist.ini"), each list vouched for by a signed manifest.

#include "frame/dmmain.h"

#include "frame/connectionsettings.h"
#include "frame/frmclientupdate.h"
#include "frame/updaterules.h"
#include "frame/updateservice.h"
#include "frame/ucl/debuglog.h"
#include "frame/ucl/filelock.h"
#include "frame/ucl/files.h"
#include "frame/ucl/crc32.h"
#include "frame/ucl/widgets.h"
#include "platform/files/wholefile.h"
#include "platform/net/clientsocket.h"
#include "platform/settings/inifile.h"
#include "platform/update/manifest.h"
#include "platform/update/updateerror.h"
#include "platform/update/ziparchive.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcFileSync, "fendrake.frame.filesync")

using updaterules::OrderError;

namespace {

// Request codes sent through the socket. kToolList asks for a tool's file list; kSharedFiles and
// kToolFiles ask for the files named in the request.
constexpr qint32 kSharedFiles = 2504;
constexpr qint32 kToolList = 2506;
constexpr qint32 kToolFiles = 2507;

void trace(const QString &text, const QString &detail = QString())
{
    ucl::DebugLog(text, detail);
}

// Manifest and signature items arrive mixed with the list items. They are told apart by name,
// without case, and split off before the pairs are counted.
bool isManifestItem(const wire::Param &p)
{
    return p.name.compare(QLatin1String("MANIFEST"), Qt::CaseInsensitive) == 0 ||
           p.name.compare(QLatin1String("SIGNATURE"), Qt::CaseInsensitive) == 0;
}

// A value sent as text is turned into its UTF-8 bytes, so either form can be written to disk or
// checked against a manifest.
QByteArray bytesOf(const wire::Value &v)
{
    return v.type() == wire::FieldType::Bytes ? v.toBytes() : v.toText().toUtf8();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    // Parent folders are created first so a section in a new subfolder can be written. A failed
    // write is logged and reported as false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (files::WriteWholeFile(path, bytes, &error))
        return true;
    qCWarning(lcFileSync).noquote() << "cannot write" << path << error;
    return false;
}

// The manifest among the order's "MANIFEST"/"SIGNATURE" pairs that is signed with the key,
// is for the area and names the list; nullopt when none is.
std::optional<std::pair<update::Manifest, std::pair<QByteArray, QByteArray>>>
findManifest(const QList<wire::Param> &items, const QByteArray &key, const QString &area,
             const QString &listName)
{
    // Only adjacent pairs are tried: a MANIFEST counts only when the next item is a SIGNATURE. For
    // items M,S,M,S the pairs at 0 and 2 are tried, and the S,M at 1 is skipped.
    for (qsizetype i = 0; i + 1 < items.size(); ++i) {
        if (items.at(i).name.compare(QLatin1String("MANIFEST"), Qt::CaseInsensitive) != 0 ||
            items.at(i + 1).name.compare(QLatin1String("SIGNATURE"), Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray text = bytesOf(items.at(i).value);
        const QByteArray sig = items.at(i + 1).value.toText().toLatin1();
        // A pair that fails verification is logged and the search goes on. The first manifest that
        // verifies and matches both area and list name is returned with its text and signature.
        try {
            update::Manifest m = update::VerifyManifest(text, sig, key);
            if (m.isArea(area) && m.list &&
                update::NormalisedName(m.list->name) == update::NormalisedName(listName))
                return std::make_pair(std::move(m), std::make_pair(text, sig));
        } catch (const update::Error &e) {
            qCWarning(lcFileSync).noquote() << "manifest refused:" << e.message();
        }
    }
    return std::nullopt;
}

// completeBaseName keeps everything before the last dot, so /p/Tool/run.exe gives
// /p/Tool/run.AutoInstallBackup.
QString backupName(const QString &file)
{
    const QFileInfo fi(file);
    return fi.absoluteDir().filePath(fi.completeBaseName() + QStringLiteral(".AutoInstallBackup"));
}

// The local wall-clock time is relabelled as UTC, so the DOS stamp holds the local date and time
// without any zone shift. It dates files whose list gives no date.
quint32 nowAsDos()
{
    const QDateTime local = QDateTime::currentDateTime();
    return ucl::ToDosDateTime(QDateTime(local.date(), local.time(), Qt::UTC));
}

} // namespace

// One file list being synchronised. Its new copy waits beside the old one until replaceLists
// renames it into place. Its dates, listed names and manifest serve the later dating, clean-up and
// tool-verification steps.
struct TdmMain::ListJob
{
    QString path;    // the list file
    QString newPath; // the new list beside it
    QString area;
    QString base;    // the folder the list's sections are relative to
    QHash<QString, qint64> dates; // NormalisedName of a section -> its DOS date-time
    QString folder;  // the list's own folder, where unlisted files are moved aside
    QSet<QString> listed;
    update::Manifest manifest;
    QByteArray manifestText;
    QByteArray signature;
    bool tool = false; // a tool list keeps its manifest for the tool's start
};

// One file to fetch, with the list's date and CRC and the signed entry that its download is
// checked against. locked tells refuseLocked and endSync which locks to give back.
struct TdmMain::FileJob
{
    QString section;
    QString local;
    // -1 means the list gave no date or CRC; installFile then stamps the current local time.
    qint64 listDate = -1;
    qint64 listCrc = -1;
    update::ManifestEntry entry;
    bool tool = false; // the previous version is kept as ".AutoInstallBackup"
    bool locked = false;
};

// --- Shared and custom lists ------------------------------------------------------------

bool TdmMain::processIncomingList(int pair, const QList<wire::Param> &manifests)
{
    trace(QStringLiteral("Inside ProcessIncomingINI proc. Parameter is %1").arg(pair));
    const wire::ParamList &order = PendingOrder;
    // The order holds pairs: item 2*pair is the list's stamp, and item 2*pair+1 is the list
    // itself, named by its path. Pair 1 reads items 2 and 3.
    const wire::Param &stampItem = order.at(2 * pair);
    const wire::Param &listItem = order.at(2 * pair + 1);
    const QString name = listItem.name;
    const QString domain = connectionSettings().GetDomain().trimmed();
    const QString norm = update::NormalisedName(name);
    // Only two lists are accepted: the shared one and the custom list of this workstation's
    // domain. A domain that is not a plain name, or that contains a space, matches nothing, so its
    // list is refused.
    const bool shared = norm == QLatin1String("shared\\filelist.ini");
    const bool custom = updaterules::IsPlainName(domain) && !domain.contains(u' ') &&
                        norm == QStringLiteral("custom\\%1\\filelist.ini").arg(domain.toLower());
    if (!shared && !custom)
        throw OrderError(QStringLiteral("The file list \"%1\" is not one this program keeps.").arg(name));
    // The area is the manifest's scope and the folder every listed file must lie in.
    const QString area = shared ? QStringLiteral("Shared") : QStringLiteral("Custom\\") + domain;
    const QByteArray text = bytesOf(listItem.value);
    auto found = findManifest(manifests, UpdatePublicKey(), area, name);
    if (!found)
        throw OrderError(QStringLiteral("The file list \"%1\" is not signed.").arg(name));
    // The signed manifest must describe exactly these list bytes, so an altered list is refused
    // before anything is written.
    if (!update::Matches(*found->first.list, text))
        throw OrderError(QStringLiteral("The file list \"%1\" is not the one it is signed for.").arg(name));

    const QString base = ProgramFolder();
    // ResolveUnder gives no path for a name that leaves the program folder, and that refuses the
    // list.
    const auto listPath = updaterules::ResolveUnder(base, name);
    const auto areaFolder = updaterules::ResolveUnder(base, area);
    if (!listPath || !areaFolder)
        throw OrderError(QStringLiteral("The file list \"%1\" cannot be kept here.").arg(name));
    const QString t = *listPath;
    bool stampOk = false;
    const qint64 stamp = stampItem.value.toInt(&stampOk);
    // An existing list whose stamp equals the order's counts as current. No files are compared and
    // no ListJob is queued, so markDeletedFiles and replaceLists leave that area alone.
    if (QFileInfo::exists(t) && stampOk && updaterules::FileListStamp(t) == stamp)
        return true;

    const QString folder = QFileInfo(t).absolutePath();
    trace(QStringLiteral("Try to create folder \"%1\"").arg(folder));
    QDir().mkpath(folder);
    // The new list is saved beside the old one as .new. It is renamed over the old one only after
    // its files have arrived.
    const QString newList = t + QStringLiteral(".new");
    trace(QStringLiteral("Try to save Stream into file \"%1\"").arg(newList));
    if (!writeBytes(newList, text))
        throw OrderError(QStringLiteral("Cannot save \"%1\".").arg(newList));
    trace(QStringLiteral("Try to create Files List to download from the Server"));
    trace(QStringLiteral("Try to open ini-file \"%1\"").arg(newList));
    const updaterules::FileList list = updaterules::ReadFileList(newList);

    // Every file of the list must lie in the list's own folder and be vouched for, or none
    // of the list is taken.
    QList<std::shared_ptr<FileJob>> jobs;
    QSet<QString> listed;
    for (const updaterules::FileListEntry &f : list.files) {
        const auto local = updaterules::ResolveUnder(base, f.section);
        const update::ManifestEntry *entry = found->first.find(f.section);
        // A section that names the area folder itself, or anything outside it, refuses the whole
        // list and deletes the .new copy.
        if (!local || !updaterules::IsBelow(*areaFolder, *local) || *local == *areaFolder) {
            QFile::remove(newList);
            throw OrderError(QStringLiteral("The file list \"%1\" names \"%2\", which lies outside "
                                            "its folder.").arg(name, f.section));
        }
        if (!entry) {
            QFile::remove(newList);
            throw OrderError(QStringLiteral("The file list \"%1\" names \"%2\", which is not signed.")
                                 .arg(name, f.section));
        }
        listed.insert(update::NormalisedName(f.section));
        auto job = std::make_shared<FileJob>();
        job->section = f.section;
        job->local = *local;
        job->listDate = f.dateTime;
        job->listCrc = f.crc;
        job->entry = *entry;
        jobs << job;
    }
    // Set once the list is accepted, even if none of its files turns out to need fetching.
    if (shared)
        SharedListChanged = true;
    else
        CustomListChanged = true;

    for (const auto &job : std::as_const(jobs)) {
        const qint64 localDos = ucl::GetFileDosTime(job->local);
        // A path that is not a regular file compares as missing (-1). The CRC is passed as a
        // callback rather than computed up front.
        const updaterules::Compare c = updaterules::CompareFile(
            QFileInfo(job->local).isFile() ? localDos : -1, job->listDate,
            [&job] { return qint64(ucl::FileCrc32(job->local)); }, job->listCrc);
        switch (c) {
        case updaterules::Compare::Missing:
            trace(QStringLiteral("New file arrived. Try to add file \"%1\" into the list").arg(job->section));
            break;
        case updaterules::Compare::LocalNewer:
            // Both DOS stamps are printed as signed 32-bit values.
            trace(QStringLiteral("Local file is newer (Local filedate=%1; filedate=%2). Try to add file "
                                 "\"%3\" into the list")
                      .arg(qint32(quint32(localDos)))
                      .arg(qint32(quint32(job->listDate)))
                      .arg(job->section));
            // A locally newer file is still fetched, but a .backup copy keeps the local version.
            files::CopyWholeFile(job->local, job->local + QStringLiteral(".backup"));
            break;
        case updaterules::Compare::DifferentCrc:
            trace(QStringLiteral("Dates are equal. CRCs are different. Try to add file \"%1\" into the list")
                      .arg(job->section));
            break;
        case updaterules::Compare::UpToDate:
            trace(QStringLiteral("File %1 is up-to-date").arg(job->section));
            // continue skips the append below, so up-to-date files are not fetched; every other
            // outcome falls through to m_files.
            continue;
        case updaterules::Compare::LocalOlder:
            trace(QStringLiteral("Local file is older. Try to add file \"%1\" into the list").arg(job->section));
            break;
        }
        m_files << job;
    }
    auto lj = std::make_shared<ListJob>();
    lj->path = t;
    lj->newPath = newList;
    lj->area = area;
    lj->base = base;
    // dates covers every listed file, up-to-date ones included, so files unpacked from an archive
    // can take the date of any entry in the list.
    for (const updaterules::FileListEntry &f : list.files)
        lj->dates.insert(update::NormalisedName(f.section), f.dateTime);
    lj->folder = folder;
    lj->listed = listed;
    lj->manifest = found->first;
    m_lists << lj;
    return true;
}

void TdmMain::UpdateSharedFiles()
{
    const QString appName = connectionSettings().GetAppName();
    // Both queues start empty; processIncomingList fills them for each accepted list.
    m_files.clear();
    m_lists.clear();
    // A program folder that is not writable skips synchronisation and finishes the order as
    // successful.
    if (!QFileInfo(ProgramFolder()).isWritable()) {
        trace(QStringLiteral("Program folder not writable; files left to the package manager"),
              ProgramFolder());
        PendingOrder.clear();
        Updates->finish();
        return;
    }
    trace(QStringLiteral("Try to get files list to download from the Server ..."));
    QList<wire::Param> manifests;
    wire::ParamList pairs;
    // Manifests are split off so that only stamp/list pairs are counted below.
    for (const wire::Param &p : std::as_const(PendingOrder))
        (isManifestItem(p) ? manifests : pairs).append(p);
    PendingOrder = pairs;
    QStringList errors;
    const int count = int(pairs.size());
    // Four items mean two lists (shared and custom) and two items mean one; any other count
    // processes none. Three items, for example, give 0.
    const int lists = count == 4 ? 2 : count == 2 ? 1 : 0;
    for (int k = 0; k < lists; ++k) {
        trace(QStringLiteral("Process Incoming Ini %1. Params.Count = %2").arg(k).arg(count));
        // A refused list records its error, and the other list is still processed.
        try {
            processIncomingList(k, manifests);
        } catch (const std::exception &e) {
            errors << QString::fromUtf8(e.what());
            qCWarning(lcFileSync).noquote() << "file list refused:" << e.what();
        }
    }
    PendingOrder.clear();
    const auto reportErrors = [&] {
        if (!errors.isEmpty() && m_ui)
            m_ui->error(ProgramFile, QStringLiteral("Error upgrading files!\n") + errors.join(u'\n'));
    };
    trace(QStringLiteral("Files List to download has %1 files").arg(m_files.size()));
    // With nothing to fetch, changed lists are still put in place and dropped files moved aside,
    // without any lock being taken.
    if (m_files.isEmpty()) {
        markDeletedFiles();
        replaceLists();
        m_lists.clear();
        reportErrors();
        endFileOrder(errors);
        return;
    }
    // Gives back every lock taken so far, deletes all new list copies and fails the order with the
    // locked file's name. It serves both for a file that is already locked and for a lock that
    // cannot be taken.
    const auto refuseLocked = [&](const FileJob &job) {
        trace(QStringLiteral("Error: File \"%1\" is locked...").arg(job.section));
        for (const auto &j : std::as_const(m_files)) {
            if (j->locked)
                ucl::UnlockFile(j->local);
            j->locked = false;
        }
        for (const auto &l : std::as_const(m_lists))
            QFile::remove(l->newPath);
        m_files.clear();
        m_lists.clear();
        if (m_ui)
            m_ui->error(appName, job.section + QStringLiteral(" is locked"));
        Updates->fail(job.section + QStringLiteral(" is locked"));
    };
    for (const auto &job : std::as_const(m_files)) {
        trace(QStringLiteral("Checking Lock Status for file \"%1\" ...").arg(job->section));
        // Every file is checked before any lock is taken, so a lock held elsewhere fails the order
        // without touching the other files.
        if (ucl::IsFileLocked(job->local)) {
            refuseLocked(*job);
            return;
        }
    }
    // All locks or none: a lock another workstation took meanwhile gives back the others.
    trace(QStringLiteral("Whole Folder is not locked. Try lock all files (create *.LCK files) ..."));
    for (const auto &job : std::as_const(m_files)) {
        trace(QStringLiteral("Set Lock Status for file \"%1\" ...").arg(job->section));
        job->locked = ucl::LockFile(job->local, false);
        if (!job->locked) {
            refuseLocked(*job);
            return;
        }
    }
    // Without the program's update lock, all file locks are released and the new lists deleted
    // before returning.
    if (!BeginUpdateLock(QStringLiteral("Downloading shared files..."))) {
        for (const auto &j : std::as_const(m_files))
            ucl::UnlockFile(j->local);
        for (const auto &l : std::as_const(m_lists))
            QFile::remove(l->newPath);
        m_files.clear();
        m_lists.clear();
        return;
    }
    // Files that dropped off the lists are moved aside only now that this workstation
    // holds the locks of the files it fetches and the program file's.
    markDeletedFiles();
    // An empty FTP address means the files are requested over the order socket and arrive later in
    // SaveSharedFiles. Otherwise they are downloaded here, one by one.
    GetFtpInfo();
    if (FtpAddress.isEmpty()) {
        trace(QStringLiteral("Try to download shared, custom files through Asta ..."));
        // The request begins with the program file's pair, followed by one empty-valued pair per
        // section to fetch.
        wire::ParamList request{{ProgramFile, ProgramFile}};
        QStringList names;
        for (const auto &job : std::as_const(m_files)) {
            request.append({job->section, QString()});
            names << job->section;
        }
        try {
            if (!OrderSocket)
                throw update::Error(QStringLiteral("The connection to the server is lost."));
            OrderSocket->sendCodedList(kSharedFiles, request);
        } catch (const std::exception &e) {
            const QString text = QString::fromUtf8(e.what());
            if (m_ui)
                m_ui->error(ProgramFile, QStringLiteral("Error upgrading files! ") + text);
            endSync(text);
            return;
        }
        // Remembered so that SaveSharedFiles accepts only an answer that was asked for and can
        // count what arrived. tmrAnswer limits the wait to the configured seconds: 300 by default,
        // at least 1.
        m_pending2504 = names;
        tmrAnswer->start(1000 * qMax(1, iniFile()->ReadInteger(QStringLiteral("Update"),
                                                              QStringLiteral("AnswerTimeoutSeconds"), 300)));
        // The file locks and update lock stay held here; SaveSharedFiles releases them through
        // endSync.
        reportErrors();
        return;
    }

    trace(QStringLiteral("Try to download shared, custom files through FTP ..."));
    SetUpdateCaptions(QStringLiteral("Saving files..."), QString());
    const QString clientPath = iniFile()->ReadString(QStringLiteral("FTP"), QStringLiteral("ClientPath"));
    bool allFetched = true;
    try {
        const int n = int(m_files.size());
        for (int i = 0; i < n; ++i) {
            const FileJob &job = *m_files.at(i);
            FtpConnect(FtpAddress, QStringLiteral("download"));
            SetUpdateCaptions(QStringLiteral("Saving files... "), QStringLiteral("File %1 of %2").arg(i + 1).arg(n));
            bool fetched = false;
            // Once one download fails, later files are not downloaded; files already fetched are
            // still installed.
            if (allFetched) {
                fetched = FtpDownload(clientPath + appName + u'\\' + job.section, job.local + QStringLiteral(".tmp"));
                allFetched = fetched;
                if (!fetched)
                    errors << QStringLiteral("Cannot download \"%1\": %2").arg(job.section, LastTransferError);
            }
            FtpDisconnect();
            // installFile checks the download against its signed entry and throws on a mismatch,
            // which ends the loop through the catch below.
            if (fetched)
                installFile(job, job.local + QStringLiteral(".tmp"));
        }
    } catch (const std::exception &e) {
        FtpDisconnect();
        allFetched = false;
        trace(QStringLiteral("Exception was encountered:"), QString::fromUtf8(e.what()));
        errors << QString::fromUtf8(e.what());
    }
    // A list is put in place only when every file it asked for has arrived; otherwise
    // its new copy goes, and the next login compares the old one again.
    if (allFetched)
        replaceLists();
    reportErrors();
    // endSync releases the locks and removes leftover .tmp files and new lists, whatever the
    // outcome.
    endSync(errors.join(u'\n'));
}

void TdmMain::markDeletedFiles()
{
    // Each queued list's folder is checked against the names that list still carries, relative to
    // its base.
    for (const auto &l : std::as_const(m_lists))
        updaterules::MarkDeletedFiles(l->folder, l->base, l->listed);
}

void TdmMain::endFileOrder(const QStringList &errors)
{
    // An empty error list finishes the order; otherwise the errors, one per line, fail it.
    if (errors.isEmpty())
        Updates->finish();
    else
        Updates->fail(errors.join(u'\n'));
}

void TdmMain::dateUnpackedFiles(const QStringList &files)
{
    for (const QString &file : files) {
        for (const auto &l : std::as_const(m_lists)) {
            // Each unpacked file is looked up by its path relative to a list's base, and the first
            // list naming it supplies the date. A file no list names keeps its unpacked date. With
            // base /p and file /p/Shared/a.dat, the key is the normalised form of Shared/a.dat.
            const auto it = l->dates.constFind(update::NormalisedName(QDir(l->base).relativeFilePath(file)));
            if (it == l->dates.cend())
                continue;
            // A date of -1 is replaced by the current local time.
            ucl::SetFileDosTime(file, *it >= 0 ? quint32(*it) : nowAsDos());
            break;
        }
    }
}

bool TdmMain::installFile(const FileJob &job, const QString &landing)
{
    // The landed file must match its signed entry before anything local is touched; a mismatch
    // deletes it and throws.
    if (!update::FileMatches(job.entry, landing)) {
        QFile::remove(landing);
        throw update::Error(QStringLiteral("The file \"%1\" is not the one its list is signed for; "
                                           "it is not installed.")
                                .arg(job.section));
    }
    // For tools, the current file is kept as .AutoInstallBackup, replacing any older backup.
    if (job.tool && QFileInfo::exists(job.local)) {
        const QString backup = backupName(job.local);
        QFile::remove(backup);
        QFile::rename(job.local, backup);
    }
    // An archive is unpacked by UnpackZipFile instead of being renamed into place. Its .tmp
    // landing file is left for endSync to remove.
    if (update::IsZipArchive(landing)) {
        trace(QStringLiteral("Zip File Found: "), job.local);
        // The unpacked files take their dates from the list, as a plain file does: else they
        // would count as newer than the list at its next change and be fetched again.
        dateUnpackedFiles(UnpackZipFile(landing, QString()));
    } else {
        // The old file is removed first because QFile::rename does not overwrite an existing file.
        QFile::remove(job.local);
        if (!QFile::rename(landing, job.local))
            throw update::Error(QStringLiteral("Cannot save \"%1\".").arg(job.local));
        ucl::SetFileDosTime(job.local, job.listDate >= 0 ? quint32(job.listDate) : nowAsDos());
    }
    return true;
}

void TdmMain::replaceLists()
{
    for (const auto &l : std::as_const(m_lists)) {
        // Lists whose .new copy is gone are skipped, so a second call changes nothing.
        if (!QFileInfo::exists(l->newPath))
            continue;
        // Removed first, since rename will not replace an existing list.
        QFile::remove(l->path);
        QFile::rename(l->newPath, l->path);
        if (l->tool) {
            // Kept for the tool's later starts, which check its program against it.
            const QString manifest = QFileInfo(l->path).absoluteDir().filePath(QStringLiteral("filelist.manifest"));
            writeBytes(manifest, l->manifestText);
            writeBytes(manifest + QStringLiteral(".sig"), l->signature);
        }
    }
}

void TdmMain::endSync(const QString &error)
{
    // The answer timer is stopped before the clean-up starts.
    tmrAnswer->stop();
    for (const auto &job : std::as_const(m_files)) {
        if (job->locked)
            ucl::UnlockFile(job->local);
        job->locked = false;
    }
    // The program lock is released after the file locks; the landing and new-list files are
    // removed afterwards.
    releaseProgramLock();
    // A synchronisation that did not complete leaves no new list and no landing file
    // behind: the next login compares the old lists again.
    for (const auto &job : std::as_const(m_files))
        QFile::remove(job->local + QStringLiteral(".tmp"));
    for (const auto &l : std::as_const(m_lists))
        QFile::remove(l->newPath);
    m_files.clear();
    m_lists.clear();
    CloseUpdateWindow();
    if (error.isEmpty())
        Updates->finish();
    else
        Updates->fail(error);
}

void TdmMain::SaveSharedFiles(const wire::ParamList &answer)
{
    // An answer is handled only while a request from UpdateSharedFiles is pending; otherwise
    // nothing is touched.
    if (!m_pending2504) {
        qCWarning(lcFileSync) << "shared files that were not asked for are ignored";
        return;
    }
    // Taking the pending names clears them, so a repeated answer is ignored.
    const QStringList asked = *std::exchange(m_pending2504, std::nullopt);
    tmrAnswer->stop();
    SetUpdateCaptions(QStringLiteral("Saving files..."), QString());
    QSet<QString> installed;
    QString error;
    for (const wire::Param &item : answer) {
        const QString norm = update::NormalisedName(item.name);
        // A section sent twice is installed once.
        if (installed.contains(norm))
            continue;
        const auto job = std::find_if(m_files.cbegin(), m_files.cend(), [&](const auto &j) {
            return update::NormalisedName(j->section) == norm;
        });
        if (job == m_files.cend())
            continue; // only the files asked for are taken
        // A failing file records its error, and the loop goes on with the others; only the last
        // error is kept.
        try {
            const QString landing = (*job)->local + QStringLiteral(".tmp");
            if (!writeBytes(landing, bytesOf(item.value)))
                throw update::Error(QStringLiteral("Cannot save \"%1\".").arg(landing));
            installFile(**job, landing);
            installed.insert(norm);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            qCWarning(lcFileSync).noquote() << "file not installed:" << error;
        }
    }
    // A list is put in place only when every file it asked for is installed.
    if (error.isEmpty() && installed.size() == asked.size())
        replaceLists();
    else if (error.isEmpty())
        error = QStringLiteral("The server did not send every file.");
    // This point is reached with an error when a file failed or, for example, three sections were
    // asked for and two installed. No list is replaced then, and endSync clears the leftovers.
    if (!error.isEmpty() && m_ui)
        m_ui->error(ProgramFile, QStringLiteral("Error upgrading files! ") + error);
    endSync(error);
}

// --- Tools --------------------------------------------------------------------------------

bool TdmMain::verifyToolProgram(const QString &tool, const QString &folder)
{
#ifdef Q_OS_WIN
    // The program's file name in the tool folder: with .exe on Windows, bare elsewhere.
    const QString programName = tool + QStringLiteral(".exe");
#else
    const QString programName = tool;
#endif
    const QString manifest = QDir(folder).filePath(QStringLiteral("filelist.manifest"));
    QFile text(manifest);
    QFile sig(manifest + QStringLiteral(".sig"));
    // Without both the manifest and its signature file, the program does not verify.
    if (!text.open(QIODevice::ReadOnly) || !sig.open(QIODevice::ReadOnly))
        return false;
    try {
        const update::Manifest m = update::VerifyManifest(text.readAll(), sig.readAll(), UpdatePublicKey());
        const update::ManifestEntry *e = m.find(programName);
        // The manifest must be for the Tools\<tool> area and list the program, and the file on
        // disk must match that entry.
        return m.isArea(QStringLiteral("Tools\\") + tool) && e &&
               update::FileMatches(*e, QDir(folder).filePath(programName));
    } catch (const update::Error &e) {
        qCWarning(lcFileSync).noquote() << "tool manifest refused:" << e.message();
        return false;
    }
}

bool TdmMain::GetToolFiles(const QString &tool, const QString &argumentFolder,
                           const QString &toolParameters,
                           const std::function<bool(QString &folder)> &chooser, bool wait, bool check)
{
    // A tool name that is not plain is refused before it is used in paths or in the ini file.
    if (!updaterules::IsPlainName(tool))
        return false;
    settings::IniFile *ini = iniFile();
    // The tool's folder comes from the ini. When none is stored yet, it defaults to <program
    // folder><tool>/, which the chooser may change or cancel.
    QString folder = ini->ReadString(QStringLiteral("Tools"), tool);
    if (folder.isEmpty()) {
        folder = ProgramFolder() + tool + u'/';
        if (chooser) {
            if (!chooser(folder))
                return false;
            if (!folder.endsWith(u'/'))
                folder += u'/';
        }
        // A folder with a line break is refused before it is written to the ini file.
        if (folder.contains(u'\n') || folder.contains(u'\r'))
            return false;
        ini->WriteString(QStringLiteral("Tools"), tool, folder);
        ini->UpdateFile();
        // A newly chosen folder is always checked against the server's list.
        check = true;
    }
    const QString errorCaption = ProgramFile;
    // Each tool is checked at most once per run, keyed by its upper-cased name.
    if (check && !VisitedTools.contains(tool.toUpper())) {
        VisitedTools << tool.toUpper();
        m_files.clear();
        m_lists.clear();
        try {
            // requestList sends the tool-list request and returns the server's answer; after the
            // manifests are split off, items 0 and 1 are the list's stamp and the list.
            const wire::ParamList answer = requestList(kToolList, {{tool, tool}});
            QList<wire::Param> manifests;
            wire::ParamList items;
            for (const wire::Param &p : answer)
                (isManifestItem(p) ? manifests : items).append(p);
            if (items.size() < 2)
                throw update::Error(QStringLiteral("The server keeps no tool \"%1\".").arg(tool));
            const QByteArray text = bytesOf(items.at(1).value);
            auto found = findManifest(manifests, UpdatePublicKey(), QStringLiteral("Tools\\") + tool,
                                      QStringLiteral("filelist.ini"));
            if (!found || !update::Matches(*found->first.list, text))
                throw update::Error(QStringLiteral("The tool's file list is not signed."));
            // The tool's list is compared with its folder.
            const QString listFile = QDir(folder).filePath(QStringLiteral("filelist.ini"));
            bool stampOk = false;
            const qint64 stamp = items.at(0).value.toInt(&stampOk);
            // A local list with the same stamp as the server's queues neither a list nor files, so
            // only the verification below runs.
            if (!(QFileInfo::exists(listFile) && stampOk && updaterules::FileListStamp(listFile) == stamp)) {
                const QString newList = listFile + QStringLiteral(".new");
                if (!writeBytes(newList, text))
                    throw update::Error(QStringLiteral("Cannot save \"%1\".").arg(newList));
                auto lj = std::make_shared<ListJob>();
                lj->path = listFile;
                lj->newPath = newList;
                lj->area = QStringLiteral("Tools\\") + tool;
                lj->manifest = found->first;
                lj->manifestText = found->second.first;
                lj->signature = found->second.second;
                lj->tool = true;
                lj->base = folder;
                const updaterules::FileList toolList = updaterules::ReadFileList(newList);
                for (const updaterules::FileListEntry &f : toolList.files)
                    lj->dates.insert(update::NormalisedName(f.section), f.dateTime);
                m_lists << lj;
                for (const updaterules::FileListEntry &f : toolList.files) {
                    const auto local = updaterules::ResolveUnder(folder, f.section);
                    const update::ManifestEntry *entry = found->first.find(f.section);
                    // Any listed file outside the folder, or not signed, aborts the whole tool
                    // update through the outer catch.
                    if (!local || !entry)
                        throw update::Error(QStringLiteral("The tool's list names \"%1\", which lies outside "
                                                           "its folder or is not signed.").arg(f.section));
                    const qint64 localDos = QFileInfo(*local).isFile() ? ucl::GetFileDosTime(*local) : -1;
                    const updaterules::Compare c = updaterules::CompareFile(
                        localDos, f.dateTime, [&local] { return qint64(ucl::FileCrc32(*local)); }, f.crc);
                    // A locally newer file is copied to .backup first, whether or not NeedsFetch
                    // then queues it.
                    if (c == updaterules::Compare::LocalNewer) {
                        files::CopyWholeFile(*local, *local + QStringLiteral(".backup"));
                    }
                    // Only the outcomes that NeedsFetch approves are queued.
                    if (!updaterules::NeedsFetch(c))
                        continue;
                    auto job = std::make_shared<FileJob>();
                    job->section = f.section;
                    job->local = *local;
                    job->listDate = f.dateTime;
                    job->entry = *entry;
                    job->tool = true;
                    m_files << job;
                }
            }
            if (!m_files.isEmpty()) {
                // Another workstation updating the program keeps the tool as it is.
                if (!BeginUpdateLock(QStringLiteral("Downloading tool files..."), false))
                    return false;
                GetFtpInfo();
                if (FtpAddress.isEmpty()) {
                    wire::ParamList request{{tool, tool}};
                    QStringList names;
                    for (const auto &job : std::as_const(m_files)) {
                        request.append({job->section, QString()});
                        names << job->section;
                    }
                    // This request goes through GetSocket rather than OrderSocket.
                    GetSocket()->sendCodedList(kToolFiles, request);
                    m_pending2507 = qMakePair(tool, names);
                    ToolFilesReceived = false;
                    tmrAnswer->start(1000 * qMax(1, ini->ReadInteger(QStringLiteral("Update"),
                                                                    QStringLiteral("AnswerTimeoutSeconds"), 300)));
                    // The call blocks until SaveToolFiles sets ToolFilesReceived. Each pass runs
                    // the event loop for 50 ms so that the answer can be received meanwhile.
                    while (!ToolFilesReceived) {
                        QEventLoop loop;
                        QTimer::singleShot(50, &loop, &QEventLoop::quit);
                        loop.exec();
                    }
                } else {
                    SetUpdateCaptions(QStringLiteral("Saving files..."), QString());
                    const QString clientPath = ini->ReadString(QStringLiteral("FTP"), QStringLiteral("ClientPath"));
                    bool allFetched = true;
                    try {
                        const int n = int(m_files.size());
                        for (int i = 0; i < n; ++i) {
                            const FileJob &job = *m_files.at(i);
                            FtpConnect(FtpAddress, QStringLiteral("download"));
                            SetUpdateCaptions(QStringLiteral("Saving files..."),
                                              QStringLiteral("File %1 of %2").arg(i + 1).arg(n));
                            bool fetched = false;
                            if (allFetched) {
                                // Fetched beside the old file first: a failed fetch keeps it.
                                fetched = FtpDownload(clientPath + tool + u'\\' + job.section,
                                                      job.local + QStringLiteral(".tmp"));
                                allFetched = fetched;
                            }
                            FtpDisconnect();
                            if (fetched)
                                installFile(job, job.local + QStringLiteral(".tmp"));
                        }
                        // The tool's list replaces the old one only when every queued file was
                        // downloaded and installed.
                        if (allFetched)
                            replaceLists();
                    } catch (const std::exception &e) {
                        FtpDisconnect();
                        if (m_ui)
                            m_ui->error(errorCaption, QStringLiteral("Error upgrading Tool! ") +
                                                          QString::fromUtf8(e.what()));
                    }
                    CloseUpdateWindow();
                    releaseProgramLock();
                }
            } else {
                // With nothing to fetch, a new list, if one was written, is still put in place
                // together with its manifest.
                replaceLists();
            }
        } catch (const std::exception &e) {
            // An error closes the update window and releases the program lock; the tool still runs
            // below if its program verifies.
            CloseUpdateWindow();
            releaseProgramLock();
            if (m_ui)
                m_ui->error(errorCaption, QStringLiteral("Error upgrading Tool! ") + QString::fromUtf8(e.what()));
        }
        // The queues are cleared whatever happened, so later synchronisations start empty.
        m_files.clear();
        m_lists.clear();
    }

    // Only a program that its signed list vouches for is started.
    if (!verifyToolProgram(tool, folder)) {
        if (m_ui)
            m_ui->error(errorCaption, QStringLiteral("The tool \"%1\" cannot be verified; it is not started.").arg(tool));
        return false;
    }
#ifdef Q_OS_WIN
    const QString program = QDir(folder).filePath(tool + QStringLiteral(".exe"));
#else
    const QString program = QDir(folder).filePath(tool);
#endif
    // Files arrive as data: the verified program is made executable for its owner.
    QFile(program).setPermissions(QFile(program).permissions() | QFileDevice::ExeOwner |
                                  QFileDevice::ExeUser);
    // The tool gets three arguments: the application name, argumentFolder and toolParameters.
    const QStringList arguments{connectionSettings().GetAppName(), argumentFolder, toolParameters};
    trace(QStringLiteral("Call:  "), program);
    trace(QStringLiteral("Params:"), arguments.join(u' '));
    return ucl::RunProgram(program, arguments, wait, 0);
}

void TdmMain::SaveToolFiles(const wire::ParamList &answer)
{
    if (!m_pending2507) {
        qCWarning(lcFileSync) << "tool files that were not asked for are ignored";
        return;
    }
    // Taking the pending request clears it, so a second answer is ignored.
    const auto [tool, asked] = *std::exchange(m_pending2507, std::nullopt);
    tmrAnswer->stop();
    SetUpdateCaptions(QStringLiteral("Saving files..."), QString());
    trace(QStringLiteral("Starting Get Tool files"));
    QSet<QString> installed;
    QString error;
    // Item 0 is skipped; it matches the {tool, tool} pair that leads the request.
    for (qsizetype i = 1; i < answer.size(); ++i) {
        const wire::Param &item = answer.at(i);
        const QString norm = update::NormalisedName(item.name);
        const auto job = std::find_if(m_files.cbegin(), m_files.cend(), [&](const auto &j) {
            return update::NormalisedName(j->section) == norm;
        });
        // Sections that were not asked for, and repeats, are ignored.
        if (job == m_files.cend() || installed.contains(norm))
            continue;
        try {
            const QString landing = (*job)->local + QStringLiteral(".tmp");
            if (!writeBytes(landing, bytesOf(item.value)))
                throw update::Error(QStringLiteral("Cannot save \"%1\".").arg(landing));
            installFile(**job, landing);
            installed.insert(norm);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    }
    // For example, two of three asked files installed without error gives the "did not send every
    // file" error, and the old list stays.
    if (error.isEmpty() && installed.size() == asked.size())
        replaceLists();
    else if (error.isEmpty())
        error = QStringLiteral("The server did not send every file of the tool.");
    if (!error.isEmpty() && m_ui)
        m_ui->error(ProgramFile, QStringLiteral("Error upgrading Tool! ") + error);
    CloseUpdateWindow();
    releaseProgramLock();
    // Setting the flag ends the wait loop in GetToolFiles.
    ToolFilesReceived = true;
}
