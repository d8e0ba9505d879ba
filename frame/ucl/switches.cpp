/*
 * Reads "/NAME:value" or "-NAME:value" switches; the short form hands
 * QCoreApplication::arguments() to the full form, which returns the first match's value or the
 * default.
 */
#include "frame/ucl/switches.h"

#include <QCoreApplication>

namespace ucl {

QString GetCommandLineSwitch(const QString &name, const QString &defaultValue, bool ignoreCase,
                             const QStringList &arguments)
{
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg.isEmpty() || (arg.at(0) != u'/' && arg.at(0) != u'-'))
            continue;
        // With name "File", "/File:abc" matches and mid(6) gives "abc": the character right after
        // the name is skipped whatever it is.
        if (QStringView(arg).mid(1, name.size()).compare(name, cs) == 0 &&
            arg.size() >= 1 + name.size())
            return arg.mid(1 + name.size() + 1);
    }
    return defaultValue;
}

QString GetCommandLineSwitch(const QString &name, const QString &defaultValue, bool ignoreCase)
{
    return GetCommandLineSwitch(name, defaultValue, ignoreCase, QCoreApplication::arguments());
}

} // namespace ucl
