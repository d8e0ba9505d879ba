#pragma once

// The connection settings that the start sequence fills before the data module exists:
// program name, title and version, server host and port, and the show-login flag.

#include <QString>

class ConnectionDefaults
{
public:
    void SetAppName(const QString &name) { m_appName = name; }
    void SetAppTitle(const QString &title) { m_appTitle = title; }
    void SetAppVersion(const QString &version) { m_appVersion = version; }
    // A dotted IPv4 text (four runs of digits) becomes the address, anything else the host
    // name; the other one is cleared.
    void SetHost(const QString &host);
    // The port from text; a text that is not a number in 0..65535 gives 0.
    void SetPort(const QString &port);
    void SetPort(int port) { m_port = port; }
    void SetShowLogin(bool show) { m_showLogin = show; }

    QString GetAppName() const { return m_appName; }
    QString GetAppTitle() const { return m_appTitle; }
    QString GetAppVersion() const { return m_appVersion; }
    QString GetHostName() const { return m_hostName; }
    QString GetHostAddress() const { return m_hostAddress; }
    // The host name, else the address.
    QString GetHost() const { return m_hostName.isEmpty() ? m_hostAddress : m_hostName; }
    int GetPort() const { return m_port; }
    bool ShowLogin() const { return m_showLogin; }

private:
    QString m_appName;
    QString m_appTitle;
    QString m_appVersion;
    QString m_hostName;
    QString m_hostAddress;
    int m_port = 0;
    bool m_showLogin = false;
};
