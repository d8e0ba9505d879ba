#pragma once

// The login values remembered per server in the user's profile file: the domain list, the
// last domain and the last user name. The password is never remembered.

#include <QString>
#include <QStringList>

struct TLoginValues
{
    QStringList domains; // the domain box's list
    QString domain;
    QString userName;
};

class TLoginDefaults
{
public:
    // The profile section of one server: "<program>:<port>:<host>", with the program file's
    // name without extension and the host name, else the address.
    TLoginDefaults(const QString &programFileName, int port, const QString &host);
    // The section of the running program and the current connection settings.
    static TLoginDefaults current();

    QString section() const { return m_section; }

    // "Domains" (comma text), "Domain" and "UserName", each at most 255 characters.
    TLoginValues read() const;
    // After an OK: "Domain" and "UserName" are written; the domain joins "Domains" unless
    // its upper-case text already occurs in the upper-case comma text of the list.
    // Returns the list as written.
    QStringList writeAccepted(const QString &domain, const QString &userName) const;

    // The list after an OK with this domain (the rule of writeAccepted).
    static QStringList domainsAfter(const QStringList &domains, const QString &domain);

private:
    QString m_section;
};
