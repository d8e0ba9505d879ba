/*
 * Turns a locate-file name into a tab caption and an optional car id: quotes, folder and extension
 * are stripped, then the rest is split at the first underscore.
 */
#include "platform/shell/locatefile.h"

namespace shell {

LocateRequest ParseLocateFileName(const QString &fileName)
{
    QString base = fileName.trimmed();
    // Quotes are removed only when both ends carry one; a lone quote stays in the name.
    if (base.size() >= 2 && base.startsWith(u'"') && base.endsWith(u'"'))
        base = base.mid(1, base.size() - 2);
    const qsizetype slash = std::max(base.lastIndexOf(u'/'), base.lastIndexOf(u'\\'));
    base = base.mid(slash + 1);
    if (const qsizetype dot = base.lastIndexOf(u'.'); dot >= 0)
        base.truncate(dot);

    LocateRequest request;
    const qsizetype underscore = base.indexOf(u'_');
    if (underscore < 0) {
        request.tabCaption = base;
        return request;
    }
    request.tabCaption = base.left(underscore);
    const QString id = base.mid(underscore + 1);
    const bool digitsOnly = !id.isEmpty() && std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        return c >= u'0' && c <= u'9';
    });
    bool ok = false;
    // "Cars_12.txt" gives caption "Cars" and id 12; a digit run too large for qint32 fails toInt,
    // so carId stays empty.
    const qint32 value = digitsOnly ? id.toInt(&ok) : 0;
    if (ok)
        request.carId = value;
    return request;
}

} // namespace shell
