#pragma once

// A logged-in data module against the test harness for the tests of output/, and the printer
// usage "DefaultReport" pointed at a CUPS test queue.

#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/runfolders.h"
#include "harness/harness.h"
#include "output/frfbase.h"
#include "output/printerlocation.h"
#include "output/printerusages.h"
#include "platform/settings/registry.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace fk::test {

// Keeps settings and temporary files of the test in home, and logs in as the harness user
// key (e.g. "tarn_admin"). The user's names and network, which the program's login handler
// reads, are taken from the database. Throws when the login is refused.
inline std::unique_ptr<TdmMain> loginDataModule(Harness &harness, const QTemporaryDir &home,
                                                const QString &key)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("TMPDIR", QFile::encodeName(home.path()));
    ucl::InitRunFolders(QStringLiteral("fendrake"));
    qputenv("FK_CA_FILE", QFile::encodeName(harness.caFile()));
    TConnectionSettings &cs = connectionSettings();
    cs.SetAppName(QStringLiteral("Fendrake"));
    cs.SetAppVersion(QStringLiteral("2.05.00"));
    cs.SetHost(harness.host());
    cs.SetPort(int(harness.port()));
    cs.SetShowLogin(true);
    cs.SetUserDomain(harness.domain(key), harness.user(key));
    cs.SetUserCode(harness.password(key));
    auto dm = std::make_unique<TdmMain>(nullptr, home.filePath(QStringLiteral("fendrake.ini")));
    dm->ProgramFile = QStringLiteral("fendrake");
    QSignalSpy login(dm.get(), &TdmMain::loginAttempt);
    dm->Activate();
    if (!login.wait(20000))
        throw std::runtime_error("no login verdict");
    if (!login.first().at(0).toBool())
        throw std::runtime_error(login.first().at(1).toString().toStdString());
    const QStringList row =
        harness
            .query(QStringLiteral("select u.fullname, n.id from mossbridge.app_users u, "
                                  "mossbridge.nw_network n where u.username = $1 and "
                                  "upper(u.logindomain) = upper($2) and n.code = upper($2)"),
                   {harness.user(key), harness.domain(key)})
            .value(0);
    TqvUser &user = qvUser();
    user.UserName = harness.user(key);
    user.FullName = row.value(0);
    user.NetworkID = row.value(1).toInt();
    return dm;
}

// Points "DefaultReport" of the printer location "Default" at printer (switched off unless
// enabled).
inline void setDefaultReportPrinter(const QString &printer, bool enabled = true)
{
    TqvUser &user = qvUser();
    user.PrinterKey = TPrinterLocation::KeyOfLocation(QStringLiteral("Default"));
    user.PrinterUsages = QStringList{kDefaultReportUsage};
    user.PrinterUsageMarks = QList<int>{1};
    settings::Registry reg = ucl::ProgramRegistry();
    const QString section = QStringLiteral("Printers\\Default\\DefaultReport");
    reg.writeValue(section, QStringLiteral("PrinterName"), printer);
    reg.writeValue(section, QStringLiteral("TrayName"), QString());
    reg.writeValue(section, QStringLiteral("TrayCode"), QStringLiteral("15"));
    reg.writeValue(section, QStringLiteral("TraySelect"), QStringLiteral("0"));
    reg.writeValue(section, QStringLiteral("Enabled"),
                   enabled ? QStringLiteral("1") : QStringLiteral("0"));
    reg.sync();
}

} // namespace fk::test
