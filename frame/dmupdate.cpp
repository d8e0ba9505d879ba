// The data module's self-update of the program file and the transfers it uses: the update
// order, its pieces by HTTP, FTP or the server connection, the in-process patch, the swap
// of the program file and the restart.

#include "frame/dmmain.h"

#include "frame/connectionsettings.h"
#include "frame/frmclientupdate.h"
#include "frame/updaterules.h"
#include "frame/updateservice.h"
#include "frame/ucl/debuglog.h"
#include "frame/ucl/filelock.h"
#include "frame/ucl/system.h"
#include "frame/ucl/widgets.h"
#include "platform/files/wholefile.h"
#include "platform/net/clientsocket.h"
#include "platform/settings/inifile.h"
#include "platform/transfer/ftpclient.h"
#include "platform/transfer/httpclient.h"
#include "platform/transfer/transfererror.h"
#include "platform/update/bspatch.h"
#include "platform/update/manifest.h"
#include "platform/update/updateerror.h"
#include "platform/update/ziparchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcUpdate, "fendrake.frame.update")

#ifndef FENDRAKE_UPDATE_PUBLIC_KEY
#define FENDRAKE_UPDATE_PUBLIC_KEY ""
#endif

using updaterules::OrderError;

namespace {

// Message codes for the server connection: kUpdateOrder is compared with PendingOrderId to choose
// between the program update and the shared files, kUpdatePiece tags the piece request sent on
// OrderSocket, and kFtpInfo and kTransferToken are asked through requestList.
constexpr qint32 kUpdateOrder = 2500;
constexpr qint32 kUpdatePiece = 2501;
constexpr qint32 kFtpInfo = 2553;
constexpr qint32 kTransferToken = 2554;

// The request header that carries the sign-in token to the HTTP file server.
constexpr char kTokenHeader[] = "X-Transfer-Token";

// Every progress step of the update goes to the debug log through this helper; detail is optional
// and may stay empty.
void trace(const QString &text, const QString &detail = QString())
{
    ucl::DebugLog(text, detail);
}

// The program's folder name on the server: its file name without the extension.
QString serverProgramName(const QString &programFile)
{
    // Only a dot after the first character counts, so "Client.exe" gives "Client", ".client" stays
    // whole and a name without a dot comes back unchanged.
    const qsizetype dot = programFile.lastIndexOf(u'.');
    return dot > 0 ? programFile.left(dot) : programFile;
}

// Builds trace text only: each argument gets a leading space and double quotes, so {"a", "b c"}
// gives ` "a" "b c"`. The restart itself passes RestartArguments as a list.
QString quotedArguments(const QStringList &args)
{
    QString text;
    for (const QString &a : args)
        text += QStringLiteral(" \"") + a + u'"';
    return text;
}

} // namespace

// A non-blank [Update] PublicKey in the settings file takes precedence over the key built in with
// FENDRAKE_UPDATE_PUBLIC_KEY. VerifyManifest checks the update's signature against the parsed
// result.
QByteArray TdmMain::UpdatePublicKey() const
{
    QString text = iniFile()->ReadString(QStringLiteral("Update"), QStringLiteral("PublicKey"));
    if (text.trimmed().isEmpty())
        text = QStringLiteral(FENDRAKE_UPDATE_PUBLIC_KEY);
    return update::PublicKeyFromText(text);
}

QString TdmMain::ProgramFolder() const
{
    // Absolute folder of ProgramPath with a trailing slash, so callers can append a file name
    // directly.
    return QFileInfo(ProgramPath).absolutePath() + u'/';
}

void TdmMain::UpdateTimerTimer()
{
    // Stopped first, so each start of the timer runs exactly one of the two updates.
    UpdateTimer->stop();
    if (PendingOrderId == kUpdateOrder)
        UpdateExecutable();
    else
        UpdateSharedFiles();
}

void TdmMain::progress(qint64 received, qint64 total)
{
    // onProgress takes the total first and the received count second, as in the FTP handlers
    // below.
    if (IsUpdateWindowShown())
        ShowUpdateProgress(received, total);
    else if (onProgress)
        onProgress(total, received);
}

// --- The update order ---------------------------------------------------------------------

void TdmMain::UpdateExecutable()
{
    // std::exchange takes the order and leaves PendingOrder empty, so a later tick does not run
    // the same order again.
    const wire::ParamList params = std::exchange(PendingOrder, {});
    const QString appName = connectionSettings().GetAppName();
    // Cleared before any early return, so the read-only and refused paths keep no pieces from an
    // earlier order that sendPieceRequest could ask for.
    m_pieces.clear();
    const QFileInfo program(ProgramPath);
    // Both checks are needed: .tmp, .new and .dif are created in the folder, and the program file
    // itself is replaced.
    if (!QFileInfo(program.absolutePath()).isWritable() || !program.isWritable()) {
        // A system package: the package manager replaces the program, not the program itself.
        trace(QStringLiteral("Program folder not writable; update left to the package manager"),
              program.absolutePath());
        if (m_ui)
            m_ui->information(appName,
                              QStringLiteral("A newer version of %1 is available. This copy is "
                                             "installed where it cannot update itself: updates "
                                             "come from the system's package manager.")
                                  .arg(appName));
        // finish, not fail: the program keeps running without the update.
        Updates->finish();
        return;
    }
    try {
        // Anything thrown while reading the order or checking the manifest signature lands in the
        // catch below, with m_order and m_programManifest not yet committed to the new order.
        m_order = updaterules::ReadUpdateOrder(params);
        update::Manifest m = update::VerifyManifest(m_order->manifest, m_order->signature,
                                                    UpdatePublicKey());
        // The manifest must cover the "program" area and name this program without its extension,
        // case-insensitively; "client" matches a ProgramFile of "Client.exe".
        if (!m.isArea(QStringLiteral("program")) ||
            m.program.compare(serverProgramName(ProgramFile), Qt::CaseInsensitive) != 0)
            throw OrderError(QStringLiteral("The update's manifest is not for this program."));
        // A piece must be listed in the manifest. The size is compared only when the order gives
        // one, so an exeSize of -1 checks the name alone.
        const auto checkEntry = [&m](const QString &name, qint64 size) {
            const update::ManifestEntry *e = m.find(name);
            if (!e || (size >= 0 && e->size != size))
                throw OrderError(QStringLiteral("The update's manifest does not vouch for \"%1\".").arg(name));
        };
        checkEntry(m_order->exe, m_order->exeSize);
        if (!m_order->diff.isEmpty())
            checkEntry(m_order->diff, m_order->diffSize);
        // Kept for the whole update: pieceIsSigned, installPiece, runPatch and GetBinaryFiles
        // check each file against it.
        m_programManifest = std::move(m);
    } catch (const std::exception &e) {
        // An order that cannot be carried out leaves the program as it is; the login goes on.
        const QString text = QString::fromUtf8(e.what());
        qCWarning(lcUpdate).noquote() << "update order refused:" << text;
        trace(QStringLiteral("Update order refused"), text);
        // No order remains, so later pieces cannot be matched against a rejected one.
        m_order.reset();
        if (m_ui)
            m_ui->error(ProgramFile, QStringLiteral("Error upgrading application! ") + text);
        Updates->fail(text);
        return;
    }

    // HttpAddress builds every download address from this field.
    DownloadUrl = m_order->downloadUrl;
    trace(QStringLiteral("HTTP URL is: "), DownloadUrl);
    const QString dif = ProgramPath + QStringLiteral(".dif");
    // The decision depends only on whether the order offers a difference file and whether a .dif
    // from an earlier run lies next to the program. It yields the piece list, the window message
    // and whether that leftover goes.
    const updaterules::PieceDecision d =
        updaterules::DecidePieces(!m_order->diff.isEmpty(), QFileInfo::exists(dif));
    if (d.deleteLeftover) {
        trace(QStringLiteral("Previous Version Found...  Deleting"));
        QFile::remove(dif);
    }
    m_pieces = d.pieces;
    // If the program file cannot be locked, BeginUpdateLock reports it and, depending on its
    // endProgram argument, ends the program; here the method only stops.
    if (!BeginUpdateLock(d.message))
        return;
    trace(QStringLiteral("Try to download EXE-file from the Server..."));

    // The first choice uses no FTP address. Only when that is not HTTP is the FTP info fetched,
    // which may clear FtpAddress, and the route chosen again with it.
    updaterules::Route route = updaterules::ChooseRoute(DownloadUrl, QString());
    if (route != updaterules::Route::Http) {
        GetFtpInfo();
        route = updaterules::ChooseRoute(DownloadUrl, FtpAddress);
    }
    // Piece names map to files: "DIFF" to the order's difference file and anything else to the
    // program file. Targets are ProgramPath plus ".dif" or ".new".
    const auto pieceFile = [this](const QString &piece) {
        return piece == QLatin1String("DIFF") ? m_order->diff : m_order->exe;
    };
    const auto pieceTarget = [this](const QString &piece) {
        return ProgramPath + (piece == QLatin1String("DIFF") ? QStringLiteral(".dif") : QStringLiteral(".new"));
    };
    // -1 when the manifest lacks the file; HttpDownload then sets no size cap.
    const auto pieceSize = [this, &pieceFile](const QString &piece) {
        const update::ManifestEntry *e = m_programManifest->find(pieceFile(piece));
        return e ? e->size : qint64(-1);
    };
    // One landing file serves every piece: each piece is installed (renamed or unpacked) before
    // the next download overwrites it.
    const QString landing = ProgramPath + QStringLiteral(".tmp");

    if (route == updaterules::Route::Server) {
        trace(QStringLiteral("Try to download EXE-file through Asta ..."));
        // The answer arrives in GetBinaryFiles; sendPieceRequest starts tmrAnswer for the case
        // that none comes.
        sendPieceRequest();
        return;
    }
    if (route == updaterules::Route::Http) {
        trace(QStringLiteral("Try to download EXE-file from HTTP..."));
        try {
            for (const QString &piece : std::as_const(m_pieces)) {
                trace(QStringLiteral("Found Param: ") + piece);
                SetUpdateMessage(piece == QLatin1String("DIFF") ? QStringLiteral("Downloading patch...")
                                                                : QStringLiteral("Downloading executable..."));
                // The HTTP progress handler divides by this total.
                ProgressTotal = pieceSize(piece);
                // A false result covers a 404, a declined retry and a failed save. Each falls back
                // to the server connection below.
                if (!HttpDownload(pieceFile(piece), landing, connectionSettings().GetAppName(),
                                  QStringLiteral("ClientPath"), pieceSize(piece))) {
                    trace(QStringLiteral("Cannot download %1 file by HTTP").arg(piece));
                    trace(QStringLiteral("Try to download %1 file through Asta ...").arg(piece));
                    // The request asks for the whole m_pieces list, including pieces already
                    // installed in this loop.
                    sendPieceRequest();
                    return;
                }
                if (piece == QLatin1String("EXE"))
                    trace(QStringLiteral("Zip File Check"));
                // pieceIsSigned deletes the landing file when it does not match, so no unchecked
                // file stays behind.
                if (!pieceIsSigned(landing, piece)) {
                    // Not what the publisher signed: fetched again through the server.
                    trace(QStringLiteral("Cannot download %1 file by HTTP").arg(piece),
                          QStringLiteral("not the file the update is signed for"));
                    trace(QStringLiteral("Try to download %1 file through Asta ...").arg(piece));
                    sendPieceRequest();
                    return;
                }
                // Throws when the piece cannot be installed; the catch turns that into
                // updateFailed.
                installPiece(landing, piece, pieceTarget(piece));
                trace(piece == QLatin1String("DIFF") ? QStringLiteral("Saved Diff")
                                                     : QStringLiteral("Saved EXE as .new"));
            }
            // Patching waits until every piece is in place. runPatch handles its own errors, so a
            // failed patch still reaches finishUpdate.
            if (m_pieces.contains(QLatin1String("DIFF")))
                runPatch();
        } catch (const std::exception &e) {
            updateFailed(QString::fromUtf8(e.what()));
            return;
        }
        // finishUpdate(true) swaps in the new file when one is ready and restarts the program.
        finishUpdate(true);
        return;
    }

    trace(QStringLiteral("Try to download EXE-file through FTP ..."));
    try {
        // The [FTP] section is the one GetFtpInfo rewrites from the server's answer.
        const QString clientPath = iniFile()->ReadString(QStringLiteral("FTP"), QStringLiteral("ClientPath"));
        for (const QString &piece : std::as_const(m_pieces)) {
            trace(QStringLiteral("Found Param: ") + piece);
            ProgressTotal = pieceSize(piece);
            // Backslash-separated path, e.g. ClientPath "Clients\" with app "App" gives
            // "Clients\App\app.zip"; FtpDownload splits it into folders and a file name.
            const QString remote = clientPath + connectionSettings().GetAppName() + u'\\' + pieceFile(piece);
            // As by HTTP: a piece the FTP server does not give (the user declined to try
            // again), or gives other than signed, comes through the server connection,
            // which holds the signed file; a broken FTP server locks nobody out.
            const bool fetched = ftpFetchPiece(remote, landing, pieceFile(piece));
            // The session is closed before falling back, so no FTP connection stays open while the
            // server is asked.
            if (!fetched || !pieceIsSigned(landing, piece)) {
                FtpDisconnect();
                trace(QStringLiteral("Cannot download %1 file by FTP").arg(piece),
                      fetched ? QStringLiteral("not the file the update is signed for")
                              : LastTransferError);
                trace(QStringLiteral("Try to download %1 file through Asta ...").arg(piece));
                sendPieceRequest();
                return;
            }
            if (piece == QLatin1String("EXE"))
                trace(QStringLiteral("Zip File Check"));
            installPiece(landing, piece, pieceTarget(piece));
            trace(piece == QLatin1String("DIFF") ? QStringLiteral("Saved Diff") : QStringLiteral("Saved .new"));
        }
        if (m_pieces.contains(QLatin1String("DIFF")))
            runPatch();
        // The FTP session is closed on success as well as in the catch below, before the program
        // restarts or the update fails.
        FtpDisconnect();
    } catch (const std::exception &e) {
        FtpDisconnect();
        updateFailed(QString::fromUtf8(e.what()));
        return;
    }
    finishUpdate(true);
}

bool TdmMain::ftpFetchPiece(const QString &remoteName, const QString &landing,
                            const QString &fileName)
{
    // Each pass connects when there is no live client, then downloads. A false result or a throw
    // leaves the reason in LastTransferError and asks the user whether to try again.
    for (;;) {
        try {
            if (!m_ftp || !m_ftp->isConnected())
                FtpConnect(FtpAddress, QStringLiteral("download"));
            if (FtpDownload(remoteName, landing))
                return true;
        } catch (const std::exception &e) {
            LastTransferError = QString::fromUtf8(e.what());
        }
        trace(QStringLiteral("Error getting file:"), LastTransferError);
        // The next attempt signs in again: the connection may be what failed.
        FtpDisconnect();
        // No UI or a declined retry ends the loop with false, so an unattended run never loops.
        if (!askRetryFetch(fileName, LastTransferError))
            return false;
    }
}

bool TdmMain::askRetryFetch(const QString &fileName, const QString &why)
{
    // Without a UI there is nobody to ask, so the answer is no.
    if (!m_ui)
        return false;
    QString text = QStringLiteral("Error getting file \"%1\".").arg(fileName);
    // The reason goes on its own line only when it has visible text.
    if (!why.trimmed().isEmpty())
        text += QStringLiteral("\r\n") + why.trimmed();
    return m_ui->retry(connectionSettings().GetAppName(),
                       text + QStringLiteral("\r\nDo you want to retry?"));
}

// Checks the downloaded file against the manifest entry for that piece's name. A missing manifest
// or entry counts as a mismatch, and the landing file is then removed.
bool TdmMain::pieceIsSigned(const QString &landing, const QString &piece) const
{
    const QString name = piece == QLatin1String("DIFF") ? m_order->diff : m_order->exe;
    const update::ManifestEntry *entry = m_programManifest ? m_programManifest->find(name) : nullptr;
    if (entry && update::FileMatches(*entry, landing))
        return true;
    QFile::remove(landing);
    return false;
}

// The signature is checked again here because GetBinaryFiles also reaches this method. On any
// failure it throws, so a true result is the only value it returns.
bool TdmMain::installPiece(const QString &landing, const QString &piece, const QString &target)
{
    const QString name = piece == QLatin1String("DIFF") ? m_order->diff : m_order->exe;
    const update::ManifestEntry *entry = m_programManifest ? m_programManifest->find(name) : nullptr;
    if (!entry || !update::FileMatches(*entry, landing)) {
        QFile::remove(landing);
        throw update::Error(
            QStringLiteral("The file \"%1\" is not the one the update is signed for; it is not installed.")
                .arg(name));
    }
    // A zip's first entry is unpacked to the target. Any other file replaces the target by rename:
    // QFile::rename does not overwrite, hence the removal first.
    if (update::IsZipArchive(landing)) {
        UnpackZipFile(landing, target);
    } else {
        QFile::remove(target);
        if (!QFile::rename(landing, target))
            throw update::Error(QStringLiteral("Cannot save \"%1\".").arg(target));
    }
    return true;
}

// An empty target unpacks every entry into the zip's own folder and returns their paths. Otherwise
// only the first entry goes to target. The zip is removed whether unpacking succeeds or fails; an
// error is thrown again for the caller.
QStringList TdmMain::UnpackZipFile(const QString &zipFile, const QString &target)
{
    trace(QStringLiteral("Processing Zip File "), zipFile);
    QStringList written;
    try {
        if (target.isEmpty()) {
            written = update::UnpackAllEntries(zipFile, QFileInfo(zipFile).absolutePath());
        } else {
            update::UnpackFirstEntry(zipFile, target);
            written << target;
        }
    } catch (...) {
        QFile::remove(zipFile);
        throw;
    }
    QFile::remove(zipFile);
    return written;
}

void TdmMain::runPatch()
{
    // The difference file is applied here; no patch program is fetched or started.
    const QString dif = ProgramPath + QStringLiteral(".dif");
    // The patch reads the running program and the .dif and writes .new. SwapExecutable swaps only
    // when .new exists and .dif is gone, which is why .dif is removed only after .new is verified.
    const QString fresh = ProgramPath + QStringLiteral(".new");
    trace(QStringLiteral("Running Patch Program: "), ProgramPath);
    try {
        update::PatchFile(ProgramPath, dif, fresh);
        const update::ManifestEntry *exe = m_programManifest->find(m_order->exe);
        // The patched result must match the manifest's entry for the whole program file; anything
        // else is treated as a failed patch.
        if (!exe || !update::FileMatches(*exe, fresh))
            throw update::Error(QStringLiteral("The patched program is not the one the update is signed for."));
        QFile::remove(dif);
    } catch (const std::exception &e) {
        // The difference file stays: the program restarts as it is and the next order asks
        // for the whole program file.
        QFile::remove(fresh);
        qCWarning(lcUpdate).noquote() << "patch not applied:" << e.what();
        trace(QStringLiteral("Patch failed"), QString::fromUtf8(e.what()));
    }
}

void TdmMain::sendPieceRequest()
{
    // The request lists ProgramFile and the version, each paired with itself, then every wanted
    // piece with an empty value.
    const QString version = connectionSettings().GetAppVersion();
    wire::ParamList request{{ProgramFile, ProgramFile}, {version, version}};
    for (const QString &piece : std::as_const(m_pieces))
        request.append({piece, QString()});
    // Nothing is sent without a live connection; the update fails at once instead of waiting out
    // the timeout.
    if (!OrderSocket || !OrderSocket->isConnected()) {
        updateFailed(QStringLiteral("The connection to the server is lost."));
        return;
    }
    try {
        OrderSocket->sendCodedList(kUpdatePiece, request);
    } catch (const std::exception &e) {
        updateFailed(QString::fromUtf8(e.what()));
        return;
    }
    // Set only after a successful send. GetBinaryFiles ignores answers while this is empty, and
    // answerTimeout uses it to tell which request timed out.
    m_pending2501 = m_pieces;
    // Seconds from [Update] AnswerTimeoutSeconds, default 300, at least 1: the default waits
    // 300000 ms.
    tmrAnswer->start(1000 * qMax(1, iniFile()->ReadInteger(QStringLiteral("Update"),
                                                          QStringLiteral("AnswerTimeoutSeconds"), 300)));
}

void TdmMain::GetBinaryFiles(const wire::ParamList &answer)
{
    // An answer with no request open is dropped, so the server cannot push a program file unasked.
    if (!m_pending2501) {
        qCWarning(lcUpdate) << "program pieces that were not asked for are ignored";
        return;
    }
    // Taking the list clears the pending flag at once, so a second answer is ignored.
    const QStringList asked = *std::exchange(m_pending2501, std::nullopt);
    tmrAnswer->stop();
    trace(QStringLiteral("Starting GetBinary files"));
    // A piece is looked up only if it was asked for (case-insensitively), so an unrequested piece
    // in the answer is not used.
    const auto piece = [&](const char *name) -> const wire::Param * {
        if (!asked.contains(QLatin1String(name), Qt::CaseInsensitive))
            return nullptr;
        return wire::findParam(answer, QString::fromLatin1(name));
    };
    // The bytes are checked against the manifest before anything is written. installPiece then
    // checks the written file once more.
    const auto save = [this](const wire::Param &p, const QString &pieceName, const QString &target) {
        const QString name = pieceName == QLatin1String("DIFF") ? m_order->diff : m_order->exe;
        const update::ManifestEntry *entry = m_programManifest->find(name);
        const QByteArray bytes = p.value.toBytes();
        if (!entry || !update::Matches(*entry, bytes))
            throw update::Error(
                QStringLiteral("The file \"%1\" is not the one the update is signed for; it is not installed.")
                    .arg(name));
        const QString landing = ProgramPath + QStringLiteral(".tmp");
        QString error;
        if (!files::WriteWholeFile(landing, bytes, &error))
            throw update::Error(QStringLiteral("Cannot save \"%1\": %2").arg(landing, error));
        installPiece(landing, pieceName, target);
    };
    bool any = false;
    try {
        // When both pieces are present only DIFF is used, then patched; the program file counts
        // only without a difference file.
        if (const wire::Param *diff = piece("DIFF")) {
            any = true;
            trace(QStringLiteral("Found Param: DIFF"));
            save(*diff, QStringLiteral("DIFF"), ProgramPath + QStringLiteral(".dif"));
            trace(QStringLiteral("Saved Diff"));
            runPatch();
        } else if (const wire::Param *exe = piece("EXE")) {
            any = true;
            trace(QStringLiteral("Found Param: EXE"));
            save(*exe, QStringLiteral("EXE"), ProgramPath + QStringLiteral(".new"));
            trace(QStringLiteral("Saved .new"));
        }
    } catch (const std::exception &e) {
        updateFailed(QString::fromUtf8(e.what()));
        return;
    }
    // With neither piece present, finishUpdate(false) skips the swap and restart but still
    // releases the lock and closes the window.
    finishUpdate(any);
}

void TdmMain::finishUpdate(bool restart)
{
    // SwapExecutable starts the new program and the termination timer. If it throws, updateFailed
    // runs and this method returns before finish.
    if (restart) {
        try {
            SwapExecutable();
        } catch (const std::exception &e) {
            updateFailed(QString::fromUtf8(e.what()));
            return;
        }
    }
    // Usually already released by SwapExecutable; releaseProgramLock unlocks only once.
    releaseProgramLock();
    CloseUpdateWindow();
    Updates->finish();
}

void TdmMain::releaseProgramLock()
{
    // The flag keeps the file from being unlocked twice, or unlocked when it was never locked
    // here.
    if (m_programLocked) {
        ucl::UnlockFile(ProgramPath);
        m_programLocked = false;
    }
}

void TdmMain::SwapExecutable()
{
    const QString paramText = quotedArguments(RestartArguments);
    const QString fresh = ProgramPath + QStringLiteral(".new");
    // A .new is swapped in only when no .dif is left. After a failed patch .new is already
    // removed, so only the restart below runs.
    if (QFileInfo::exists(fresh) && !QFileInfo::exists(ProgramPath + QStringLiteral(".dif"))) {
        trace(QStringLiteral("Try to copy the last version of EXE-file to the Server ..."));
        // [General] FileOnServer names a shared copy that receives the new program before the
        // local swap; an empty value skips the copy.
        const QString serverFile =
            iniFile()->ReadString(QStringLiteral("General"), QStringLiteral("FileOnServer"));
        trace(QStringLiteral("Server File: "), serverFile);
        trace(QStringLiteral("Source File: "), fresh);
        if (!serverFile.isEmpty()) {
            // A failed copy leaves the shared copy as it was; the swap goes on.
            QString error;
            if (!files::CopyWholeFile(fresh, serverFile, &error))
                trace(QStringLiteral("Copy to the server failed"),
                      serverFile + QStringLiteral(": ") + error);
        }
        // SwapProgramFile returns an error text instead of throwing; it becomes an exception for
        // finishUpdate.
        if (const auto error = updaterules::SwapProgramFile(ProgramPath))
            throw update::Error(*error);
    }
    // The lock is held until the new file is in place (and copied to the server), and
    // released before the new program starts: a start that finds it held refuses to run.
    releaseProgramLock();
    CloseUpdateWindow();
    // This run no longer takes locate files: the restarted program, which gets the same
    // File switch, must not hand its file to a program that is going away.
    emit aboutToRestart();
    trace(QStringLiteral("Restarting with Command Line"), paramText);
    // A missing startProgram or a failed start only warns; termination is started either way, so
    // this process still ends.
    if (!startProgram || !startProgram(ProgramPath, RestartArguments)) {
        if (m_ui)
            m_ui->warning(ProgramFile, QStringLiteral("Unable to start program ") + ProgramPath);
    }
    tmrTerminate->start();
}

void TdmMain::updateFailed(const QString &text)
{
    // Every failure path ends the same way: the answer timer stops, pending piece requests are
    // dropped, the lock is released and the window closed. The termination timer is started before
    // Updates->fail reports the text.
    qCWarning(lcUpdate).noquote() << "update failed:" << text;
    trace(QStringLiteral("Update failed"), text);
    tmrAnswer->stop();
    m_pending2501.reset();
    releaseProgramLock();
    CloseUpdateWindow();
    if (m_ui)
        m_ui->error(ProgramFile, QStringLiteral("Error upgrading application! ") + text);
    tmrTerminate->start();
    Updates->fail(text);
}

bool TdmMain::BeginUpdateLock(const QString &message, bool endProgram)
{
    // Fails if another holder already has the file or the lock cannot be taken, e.g. while another
    // copy is updating the same program file.
    if (ucl::IsFileLocked(ProgramPath) || !ucl::LockFile(ProgramPath, false)) {
        if (m_ui)
            m_ui->error(connectionSettings().GetAppName(),
                        QStringLiteral("Application file is being updated, come back in a couple of minutes."));
        // Only with endProgram does a refused lock also end the program and report the failure to
        // Updates.
        if (endProgram) {
            tmrTerminate->start();
            Updates->fail(QStringLiteral("Application file is being updated, come back in a couple of minutes."));
        }
        return false;
    }
    // From here on releaseProgramLock unlocks the file on success, failure or timeout.
    m_programLocked = true;
    ShowUpdateWindow(message);
    return true;
}

void TdmMain::answerTimeout(const QString &reason)
{
    // Exactly one open request is handled, checked in the order 2501, 2504, 2507. An empty reason
    // gets a default text for that request.
    if (m_pending2501) {
        updateFailed(reason.isEmpty() ? QStringLiteral("The server did not send the update in time.") : reason);
    } else if (m_pending2504) {
        // Cleared before endSync, so a late answer for these files is treated as unasked.
        m_pending2504.reset();
        const QString text = reason.isEmpty() ? QStringLiteral("The server did not send the files in time.")
                                              : reason;
        if (m_ui)
            m_ui->error(ProgramFile, QStringLiteral("Error upgrading files! ") + text);
        endSync(text);
    } else if (m_pending2507) {
        m_pending2507.reset();
        if (m_ui)
            m_ui->error(ProgramFile, QStringLiteral("Error upgrading Tool! ") +
                                         (reason.isEmpty() ? QStringLiteral("The server did not send "
                                                                            "the tool files in time.")
                                                           : reason));
        CloseUpdateWindow();
        releaseProgramLock();
        // Set even though no tool files came.
        ToolFilesReceived = true;
    }
}

// --- Transfers --------------------------------------------------------------------------------

QString TdmMain::TransferToken()
{
    // Asks the server for a token for this application. A missing Token parameter or any exception
    // gives an empty token, which HttpDownload and FtpConnect then send or use as it is.
    try {
        const wire::ParamList answer =
            requestList(kTransferToken, {{QStringLiteral("AppName"), connectionSettings().GetAppName()}});
        const wire::Param *p = wire::findParam(answer, u"Token");
        return p ? p->value.toText() : QString();
    } catch (const std::exception &e) {
        qCWarning(lcUpdate) << "no transfer token:" << e.what();
        return {};
    }
}

QString TdmMain::HttpAddress(const QString &fileName, const QString &prefix,
                             const QString &folderKey, const QDateTime &localTime) const
{
    using updaterules::FormEncode;
    // An address with its own scheme names HTTPS where the file server offers it.
    QString address = DownloadUrl;
    if (!address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        address = QStringLiteral("http://") + address;
    // Values are form-encoded, giving e.g. "?id=0&file=app.zip&prefix=App&dir=ClientPath&ds=" and
    // the encoded local time; prefix and dir are left out when empty.
    address += QStringLiteral("?id=0&file=") + FormEncode(fileName);
    if (!prefix.isEmpty())
        address += QStringLiteral("&prefix=") + FormEncode(prefix);
    if (!folderKey.isEmpty())
        address += QStringLiteral("&dir=") + FormEncode(folderKey);
    // The timestamp is local time as "MM/dd/yyyy HH:mm".
    address += QStringLiteral("&ds=") + FormEncode(localTime.toString(QStringLiteral("MM/dd/yyyy HH:mm")));
    return address;
}

bool TdmMain::HttpDownload(const QString &fileName, const QString &localFile,
                           const QString &prefix, const QString &folderKey, qint64 expectedSize)
{
    const QString appName = connectionSettings().GetAppName();
    trace(QStringLiteral("HTTP Memory buffers created"));
    const QString token = TransferToken();
    const QString address =
        HttpAddress(fileName, prefix, folderKey, QDateTime::currentDateTime());
    trace(QStringLiteral("Execute HTTP request: "), address);
    const ucl::WaitCursor wait;
    transfer::HttpClient::Settings settings;
    settings.caFile = AstaClient->settings().caFile;
    // Seconds from [Update] StallSeconds, default 60, at least 1.
    settings.stallTimeoutMs =
        1000 * qMax(1, iniFile()->ReadInteger(QStringLiteral("Update"), QStringLiteral("StallSeconds"), 60));
    // With a known size the cap is 4 bytes above it, e.g. 1000 allows 1004; an unknown size gives
    // 0.
    settings.maxBytes = expectedSize >= 0 ? expectedSize + 4 : 0;
    settings.userAgent = QStringLiteral("Mozilla/3.0 (compatible; Indy Library)");
    // The token is no part of the address, which web servers write to their logs.
    if (!token.isEmpty())
        settings.headers << QByteArray(kTokenHeader) + ": " + token.toLatin1();
    bool result = false;
    // Each pass builds a new client. A 404 ends at once without a prompt; any other error offers a
    // retry and then loops again or gives up.
    for (;;) {
        QByteArray body;
        try {
            transfer::HttpClient http(settings);
            // Progress uses the total that the caller put into ProgressTotal, since the callback's
            // own total is ignored.
            connect(&http, &transfer::HttpClient::progress, this, [this](qint64 received, qint64) {
                ProgressDone = received;
                if (IsUpdateWindowShown()) {
                    trace(QStringLiteral("HTTP Progress:"),
                          QStringLiteral("%1 of %2").arg(received).arg(ProgressTotal));
                    ShowUpdateProgress(received, ProgressTotal);
                }
            });
            const transfer::HttpClient::Reply reply = http.get(QUrl(address, QUrl::StrictMode));
            trace(QStringLiteral("Execute HTTP request complited"), QStringLiteral("Data in memory..."));
            if (reply.status == 404)
                break;
            if (reply.status != 200)
                throw transfer::Error(QStringLiteral("The server answered %1.").arg(reply.status));
            // PieceFromReply takes the piece out of the reply body with the expected size; if it
            // throws, the retry prompt follows.
            body = updaterules::PieceFromReply(reply.body, expectedSize);
        } catch (const std::exception &e) {
            trace(QStringLiteral("Error getting file:"), QString::fromUtf8(e.what()));
            if (askRetryFetch(fileName, QString::fromUtf8(e.what())))
                continue;
            break;
        }
        // The local folder is created first, so the write does not fail for a missing folder.
        QDir().mkpath(QFileInfo(localFile).absolutePath());
        QString error;
        if (!files::WriteWholeFile(localFile, body, &error)) {
            trace(QStringLiteral("Execute HTTP Request failed: "), error);
            if (m_ui)
                m_ui->error(appName, QStringLiteral("Error getting file: ") + error);
            break;
        }
        trace(QStringLiteral("Saved from HTTP:"), localFile);
        result = true;
        break;
    }
    trace(QStringLiteral("HTTP Memory buffers freed"));
    return result;
}

void TdmMain::GetFtpInfo()
{
    // "No URL" marks an address never asked for. Any other value, including the empty one left by
    // a failed query, skips the request, so the server is asked at most once.
    if (FtpAddress != QLatin1String("No URL")) {
        trace(QStringLiteral("Data Server was not queried for FTP connection info. It was received early:"),
              FtpAddress);
        return;
    }
    trace(QStringLiteral("Try to get FTP connection info from Data Server..."));
    try {
        const wire::ParamList answer =
            requestList(kFtpInfo, {{QStringLiteral("AppName"), connectionSettings().GetAppName()}});
        const wire::Param *address = wire::findParam(answer, u"FTPAddress");
        const auto hasBreak = [](const QString &t) { return t.contains(u'\r') || t.contains(u'\n'); };
        // The address must have visible text and no line break; otherwise FtpAddress is cleared
        // and ChooseRoute gets an empty address.
        if (!address || address->value.toText().trimmed().isEmpty() || hasBreak(address->value.toText())) {
            FtpAddress.clear();
            trace(QStringLiteral("Data Server does not support FTP..."));
            return;
        }
        FtpAddress = address->value.toText().trimmed();
        settings::IniFile *ini = iniFile();
        // The [FTP] section is rebuilt from this answer alone. Each parameter becomes a key, and
        // the ClientPath read by UpdateExecutable comes from here.
        ini->EraseSection(QStringLiteral("FTP"));
        for (const wire::Param &p : answer) {
            const QString value = p.value.toText();
            try {
                // A value over several lines would be cut into other settings: refused.
                if (hasBreak(value))
                    throw std::invalid_argument("line break");
                ini->WriteString(QStringLiteral("FTP"), p.name, value);
            } catch (const std::invalid_argument &) {
                qCWarning(lcUpdate).noquote() << "FTP setting refused:" << p.name;
            }
        }
        // Writes the rebuilt settings to the settings file.
        ini->UpdateFile();
        trace(QStringLiteral("FTP connection info is recieved:"), FtpAddress + QStringLiteral("..."));
    } catch (const std::exception &e) {
        // Any failure leaves the address empty, the same as a server without FTP.
        FtpAddress.clear();
        trace(QStringLiteral("Exception was encountered during getting FTP info:"), QString::fromUtf8(e.what()));
    }
}

void TdmMain::FtpConnect(const QString &host, const QString &user)
{
    trace(QStringLiteral("Try to connect to FTP server ..."));
    // The sign-in no longer depends on this machine's clock; the difference is kept, never
    // applied to the system clock.
    try {
        // Seconds from this machine's UTC time to the server's time; a gap over 300 s only goes to
        // the trace. If the server time cannot be read, the connect goes on.
        ServerClockOffset = ucl::UtcNow().secsTo(GetServerTime());
        if (qAbs(ServerClockOffset) > 5 * 60)
            trace(QStringLiteral("Time difference between User Client Time and Data Server Time is more then %1 min.")
                      .arg(5),
                  QStringLiteral("The server's time is used."));
    } catch (const std::exception &e) {
        qCInfo(lcUpdate) << "server time not read:" << e.what();
    }
    if (onProgress)
        onProgress(-1, -1);
    // Each connect builds a new client, and the old one in m_ftp is destroyed. The password is a
    // fresh transfer token.
    transfer::FtpClient::Settings s;
    s.host = host;
    s.user = user;
    s.password = TransferToken();
    s.caFile = AstaClient->settings().caFile;
    s.stallTimeoutMs =
        1000 * qMax(1, iniFile()->ReadInteger(QStringLiteral("Update"), QStringLiteral("StallSeconds"), 60));
    m_ftp = std::make_unique<transfer::FtpClient>(s);
    // The handlers keep the FTP progress totals: workBegin sets the total when it is known, work
    // reports the running count, workEnd adds the finished count to ProgressDone, and disconnected
    // reports the full total.
    connect(m_ftp.get(), &transfer::FtpClient::connected, this, [this] {
        trace(QStringLiteral("Work Max: %1").arg(ProgressTotal));
        if (!IsUpdateWindowShown() && onProgress)
            onProgress(0, 0);
        ProgressDone = 0;
    });
    connect(m_ftp.get(), &transfer::FtpClient::workBegin, this, [this](qint64 total) {
        if (total > 0)
            ProgressTotal = total;
        if (IsUpdateWindowShown())
            ShowUpdateProgress(0, ProgressTotal);
        ProgressCurrent = 0;
    });
    connect(m_ftp.get(), &transfer::FtpClient::work, this, [this](qint64 count) {
        ProgressCurrent = count;
        if (IsUpdateWindowShown())
            ShowUpdateProgress(count, ProgressTotal);
        else if (onProgress)
            onProgress(ProgressTotal, ProgressDone + count);
    });
    connect(m_ftp.get(), &transfer::FtpClient::workEnd, this, [this] {
        ProgressDone += ProgressCurrent;
        if (onProgress)
            onProgress(ProgressTotal, ProgressDone);
    });
    connect(m_ftp.get(), &transfer::FtpClient::disconnected, this, [this] {
        trace(QStringLiteral("Work End: %1").arg(ProgressTotal));
        if (onProgress)
            onProgress(ProgressTotal, ProgressTotal);
    });
    // The password is a token of the application server; it is never traced.
    trace(QStringLiteral("FTP Connect"), user + u'@' + host);
    // A failed connect is expected to throw. ftpFetchPiece catches it and offers a retry.
    m_ftp->connectToServer();
    trace(QStringLiteral("Connection to FTP server is established ..."));
}

bool TdmMain::FtpDownload(const QString &remoteName, const QString &localFile)
{
    // Cleared first, so a failure always leaves its own reason and a success leaves none.
    LastTransferError.clear();
    // Names keep the letter case the order and the lists give: the servers people run tell
    // "Shared" from "shared".
    trace(QStringLiteral("Trying FTP Download: "),
          QStringLiteral("From: %1 To: %2").arg(remoteName, localFile));
    // The cut is at the last backslash or colon: "Clients\App\app.zip" gives folder "Clients\App"
    // and file "app.zip". With neither character, cut is -1, the folder is empty and the whole
    // name is the file.
    const qsizetype cut = qMax(remoteName.lastIndexOf(u'\\'), remoteName.lastIndexOf(u':'));
    const QString folder = cut >= 0 ? remoteName.left(cut) : QString();
    const QString fileName = remoteName.mid(cut + 1);
    // A folder containing ".." is refused before any connection is used.
    if (folder.contains(QLatin1String(".."))) {
        LastTransferError = QStringLiteral("Invalid Directory \"%1\"!!!").arg(folder);
        trace(QStringLiteral("FTP Download is failed. Exception was encountered:"), LastTransferError);
        return false;
    }
    // Folders are taken from the one the login lands in.
    QStringList parts = QString(folder).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
    if (!m_ftp || !m_ftp->isConnected()) {
        LastTransferError = QStringLiteral("not connected to the FTP server");
        trace(QStringLiteral("FTP Download is failed."), LastTransferError);
        return false;
    }
    QDir().mkpath(QFileInfo(localFile).absolutePath());
    // On failure the client writes its reason straight into LastTransferError.
    if (!m_ftp->download(parts, fileName, localFile, &LastTransferError)) {
        trace(QStringLiteral("FTP Download is failed."), LastTransferError);
        return false;
    }
    trace(QStringLiteral("FTP Download is done."));
    return true;
}

void TdmMain::FtpDisconnect()
{
    trace(QStringLiteral("Try to disconnect from FTP server ..."));
    // With no client this only traces. Afterwards m_ftp is empty, so the next ftpFetchPiece
    // connects again.
    if (m_ftp)
        m_ftp->disconnectFromServer();
    m_ftp.reset();
    trace(QStringLiteral("FTP server is disconnected ..."));
}
