/*
 * Reaches the secret store through its command-line tool run as a child process: "lookup" or
 * "store" followed by the attribute names and values as arguments. Each call waits at most kWaitMs
 * for the tool. A stored secret goes in on standard input, and a looked-up one comes back on
 * standard output.
 */
#include "platform/settings/secretstore.h"

#include <QLoggingCategory>
#include <QProcess>

Q_LOGGING_CATEGORY(lcSecrets, "fendrake.settings.secrets", QtWarningMsg)

namespace settings {

namespace {

constexpr int kWaitMs = 15000;

QStringList attributeArguments(const SecretStore::Attributes &attributes)
{
    QStringList out;
    // Pairs are flattened in order: (a, 1), (b, 2) gives the arguments a 1 b 2.
    for (const auto &[name, value] : attributes)
        out << name << value;
    return out;
}

} // namespace

SecretStore::SecretStore(QString program) : m_program(std::move(program)) {}

QString SecretStore::lookup(const Attributes &attributes) const
{
    QProcess p;
    // With no input the tool cannot block waiting to read one.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(m_program, QStringList{QStringLiteral("lookup")} + attributeArguments(attributes));
    // A timeout, a crash or a nonzero exit all give the empty result, so a missing entry and an
    // unreachable store look the same to the caller.
    if (!p.waitForFinished(kWaitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // The tool says nothing useful about a missing entry; only its absence is logged.
        if (p.error() == QProcess::FailedToStart)
            qCInfo(lcSecrets) << "no secret store tool:" << m_program;
        // Ends a tool still running after the timeout.
        p.kill();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool SecretStore::store(const QString &label, const Attributes &attributes, const QString &secret) const
{
    QProcess p;
    p.start(m_program, QStringList{QStringLiteral("store"), QStringLiteral("--label=") + label} +
                           attributeArguments(attributes));
    // Start is awaited separately so that the secret is written only to a running process.
    if (!p.waitForStarted(kWaitMs)) {
        qCWarning(lcSecrets) << "no secret store tool:" << m_program;
        return false;
    }
    // The secret goes on standard input only.
    p.write(secret.toUtf8());
    // Closing the channel ends the input, which marks the end of the secret.
    p.closeWriteChannel();
    if (!p.waitForFinished(kWaitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qCWarning(lcSecrets) << "the secret store refused the secret" << label;
        p.kill();
        return false;
    }
    return true;
}

} // namespace settings
