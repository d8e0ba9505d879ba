#pragma once

// The process-wide connection settings: program name, title and version, server host and
// port, the login of the user, and the flag that the login dialog's values are used.

#include <QString>

class TConnectionSettings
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
    void SetUserDomain(const QString &domain, const QString &user)
    {
        m_domain = domain;
        m_user = user;
    }
    // The typed password. It lives only in memory, for reconnects; it is never logged.
    void SetUserCode(const QString &code) { m_userCode = code; }

    QString GetAppName() const { return m_appName; }
    QString GetAppTitle() const { return m_appTitle; }
    QString GetAppVersion() const { return m_appVersion; }
    QString GetHostName() const { return m_hostName; }
    QString GetHostAddress() const { return m_hostAddress; }
    // The host name, else the address.
    QString GetHost() const { return m_hostName.isEmpty() ? m_hostAddress : m_hostName; }
    int GetPort() const { return m_port; }
    bool ShowLogin() const { return m_showLogin; }
    QString GetDomain() const { return m_domain; }
    QString GetLoginUser() const { return m_user; }
    QString GetUserCode() const { return m_userCode; }

    // "%s@%s (Ver:%s) HOST:%s": program name, login domain as typed, version, host in
    // upper case.
    QString BuildConnectionCaption() const;

private:
    QString m_appName;
    QString m_appTitle;
    QString m_appVersion;
    QString m_hostName;
    QString m_hostAddress;
    int m_port = 0;
    bool m_showLogin = false;
    QString m_domain;
    QString m_user;
    QString m_userCode;
};

// The one store of the run.
TConnectionSettings &connectionSettings();
