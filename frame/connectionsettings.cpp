/*
 * Parses host and port text into the shared connection store and builds the caption text;
 * connectionSettings() hands every caller the one function-local instance.
 */
#include "frame/connectionsettings.h"

#include "frame/ucl/texts.h"

void TConnectionSettings::SetHost(const QString &host)
{
    if (ucl::IsIPAddress(host)) {
        m_hostAddress = host;
        m_hostName.clear();
    } else {
        m_hostName = host;
        m_hostAddress.clear();
    }
}

void TConnectionSettings::SetPort(const QString &port)
{
    bool ok = false;
    const int value = port.trimmed().toInt(&ok);
    // Both a failed parse and an out-of-range number give 0: " 8080 " trims to 8080, while "70000"
    // parses but exceeds 65535.
    m_port = ok && value >= 0 && value <= 65535 ? value : 0;
}

QString TConnectionSettings::BuildConnectionCaption() const
{
    return QStringLiteral("%1@%2 (Ver:%3) HOST:%4")
        .arg(m_appName, m_domain, m_appVersion, GetHost().toUpper());
}

TConnectionSettings &connectionSettings()
{
    static TConnectionSettings instance;
    return instance;
}
