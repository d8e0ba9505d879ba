#pragma once

// The update folder: program files, shared and custom file lists and tool files that the
// server hands to clients with its update orders.
//
//   <updates>/<program>/update.ini                 [Update] Version, EXE, DIFF, PATCH, DownloadURL
//   <updates>/<program>/<EXE|DIFF|PATCH files>
//   <updates>/<program>/Shared/filelist.ini        and the shared files below Shared/
//   <updates>/<program>/Custom/<domain>/filelist.ini and that domain's files
//   <updates>/<program>/Tools/<tool>/filelist.ini  and that tool's files
//   update.manifest(.sig), <area>/filelist.manifest(.sig): the publisher's signed manifests,
//   handed out with the orders and lists as the items "MANIFEST" and "SIGNATURE"

#include "platform/wire/value.h"
#include "server/transfertoken.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

class UpdateStore
{
public:
    explicit UpdateStore(QString root, TransferTokens tokens = TransferTokens({}, 0));

    // The update order for a client of this program and version; nullopt when it is up
    // to date, no update is configured, or the update cannot be served (said once in the
    // log, see problems()).
    std::optional<wire::ParamList> updateOrder(const QString &program, const QString &version) const;
    // What the update folder names but cannot serve now, one text per program (its update.ini
    // names a program file that is not there); each new one is logged once, and one mended
    // meanwhile is logged again should it come back.
    QStringList problems() const;
    // The answer to a piece request: the asked pieces ("DIFF", "PATCH", "EXE") with their bytes.
    wire::ParamList pieces(const QString &program, const wire::ParamList &request) const;

    // The shared and custom list order: pairs (stamp, list name = list text); nullopt
    // when neither list exists.
    std::optional<wire::ParamList> fileListOrder(const QString &program, const QString &domain) const;
    // The shared and custom files asked for (first item: the program name). Names outside
    // "Shared\" and the session's own "Custom\<domain>\" are left out.
    wire::ParamList sharedFiles(const QString &program, const QString &domain,
                                const wire::ParamList &request) const;

    // Tool list answer: stamp, then "filelist.ini" = its text; nullopt without such a tool.
    std::optional<wire::ParamList> toolList(const QString &program, const QString &tool) const;
    // Tool files answer: the tool name, then the files asked for.
    wire::ParamList toolFiles(const QString &program, const wire::ParamList &request) const;

    // A token for the session's sign-in to the file servers: "Token" and "Expires" (UTC);
    // empty when no transfer secret is configured.
    wire::ParamList transferToken(quint64 sessionId) const;
    const TransferTokens &tokens() const { return m_tokens; }

    // A path below base for a client-given relative name ("Shared\Reports\a.rpt");
    // nullopt for absolute names, ".." or empty components, or characters outside a name.
    static std::optional<QString> resolve(const QString &base, const QString &relativeName);
    // The program folder name for a program file name ("Fendrake.exe" -> "Fendrake").
    static std::optional<QString> programFolder(const QString &program);
    // DOS date-time (date in the high word) of a time stamp.
    static qint32 dosDateTime(const QDateTime &dt);
    // The "General"/"DateTime" value of a file list text; -1 when missing.
    static qint64 listStamp(const QByteArray &iniText);

private:
    std::optional<QString> programRoot(const QString &program) const;
    // The bytes of a file named below base; nullopt when the name does not resolve, the
    // file is missing, or the path passes through a link.
    static std::optional<QByteArray> readBelow(const QString &base, const QString &name);
    // "MANIFEST" and "SIGNATURE" items of a manifest file beside its ".sig"; empty when
    // either is missing.
    static wire::ParamList manifestItems(const QString &manifestFile);

    // The problem of one program folder (update.ini names a program file that is not
    // there); empty when there is none.
    static QString problemOf(const QString &programDir);
    // Notes what was found of a program folder (problemOf); a new problem is logged.
    void report(const QString &programDir, const QString &problem) const;

    QString m_root;
    TransferTokens m_tokens;
    mutable QMutex m_mutex;
    mutable QHash<QString, QString> m_reported; // program folder: its problem, logged
};
