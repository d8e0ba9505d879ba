/*
 * Reads and writes the remembered login values in one profile section per program, port and host.
 * writeAccepted stores the accepted domain and user name, then adds the domain to the stored
 * "Domains" list only when domainsAfter grows it.
 */
#include "frame/logindefaults.h"

#include "frame/connectionsettings.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/texts.h"

#include <QFileInfo>

namespace {

const QString kDomains = QStringLiteral("Domains");
const QString kDomain = QStringLiteral("Domain");
const QString kUserName = QStringLiteral("UserName");

} // namespace

// completeBaseName drops only the last extension, so "C:/bin/app.exe", port 8080 and host "srv"
// give the section "app:8080:srv".
TLoginDefaults::TLoginDefaults(const QString &programFileName, int port, const QString &host)
    : m_section(QFileInfo(programFileName).completeBaseName() + QLatin1Char(':') +
                QString::number(port) + QLatin1Char(':') + host)
{}

TLoginDefaults TLoginDefaults::current()
{
    const TConnectionSettings &cs = connectionSettings();
    return TLoginDefaults(ucl::ProgramFileName(), cs.GetPort(), cs.GetHost());
}

TLoginValues TLoginDefaults::read() const
{
    TLoginValues v;
    v.domains = ucl::FromCommaText(ucl::ReadWinIniString(m_section, kDomains));
    v.domain = ucl::ReadWinIniString(m_section, kDomain);
    v.userName = ucl::ReadWinIniString(m_section, kUserName);
    return v;
}

QStringList TLoginDefaults::domainsAfter(const QStringList &domains, const QString &domain)
{
    // A substring test on the whole comma text: a domain that is part of a listed one
    // (or of the list's text) is taken as listed.
    if (ucl::ToCommaText(domains).toUpper().contains(domain.toUpper()))
        return domains;
    return domains + QStringList{domain};
}

QStringList TLoginDefaults::writeAccepted(const QString &domain, const QString &userName) const
{
    ucl::WriteWinIniString(m_section, kDomain, domain);
    ucl::WriteWinIniString(m_section, kUserName, userName);
    const QStringList before = ucl::FromCommaText(ucl::ReadWinIniString(m_section, kDomains));
    const QStringList after = domainsAfter(before, domain);
    // domainsAfter either returns the list unchanged or appends one item, so a size change means
    // the domain was added. With stored "A,B", domain "b" writes nothing and domain "C" writes
    // "A,B,C".
    if (after.size() != before.size())
        ucl::WriteWinIniString(m_section, kDomains, ucl::ToCommaText(after));
    return after;
}
