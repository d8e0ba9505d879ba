#pragma once

// The command-line switch reader: "/NAME:value" or "-NAME:value".

#include <QString>
#include <QStringList>

namespace ucl {

// For the first argument (after the program itself) that begins with "/" or "-" and whose
// next characters, as many as the name has, equal the name: the rest of the argument after
// one more (separator) character. Otherwise the default. Only the name's own length is
// compared, so "/FILENAME:abc" is read as the switch File with the value "AME:abc".
QString GetCommandLineSwitch(const QString &name, const QString &defaultValue, bool ignoreCase,
                             const QStringList &arguments);

// The same over QCoreApplication::arguments().
QString GetCommandLineSwitch(const QString &name, const QString &defaultValue = QString(),
                             bool ignoreCase = true);

} // namespace ucl
