/*
 * Keeps the host as either an address or a name, never both, and parses the port from text.
 */
#include "app/connectiondefaults.h"

#include "frame/ucl/texts.h"

void ConnectionDefaults::SetHost(const QString &host)
{
    if (ucl::IsIPAddress(host)) {
        m_hostAddress = host;
        m_hostName.clear();
    } else {
        m_hostName = host;
        m_hostAddress.clear();
    }
}

void ConnectionDefaults::SetPort(const QString &port)
{
    bool ok = false;
    const int value = port.trimmed().toInt(&ok);
    // For example, " 8080 " gives 8080, while "abc" or "70000" give 0.
    m_port = ok && value >= 0 && value <= 65535 ? value : 0;
}
