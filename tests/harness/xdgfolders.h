#pragma once

// Private desktop folders (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR, XDG_CACHE_HOME,
// each 0700) below a test's own folder, for the programs a test starts.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

namespace fk::test {

inline QProcessEnvironment WithPrivateXdgFolders(const QString &home, QProcessEnvironment env)
{
    for (const char *var :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        const QString dir = QDir(home).filePath(QLatin1String(var));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QLatin1String(var), dir);
    }
    return env;
}

} // namespace fk::test
