/*
 * Wraps the print system's destination list. The constructor fetches every destination from the
 * default server, find() matches the "printer/instance" display name, and the destructor frees the
 * array with the count it was given.
 */
#include "platform/print/cupsdest.h"

namespace print::detail {

CupsDests::CupsDests()
{
    m_count = cupsGetDests2(CUPS_HTTP_DEFAULT, &m_dests);
}

CupsDests::~CupsDests()
{
    cupsFreeDests(m_count, m_dests);
}

cups_dest_t *CupsDests::find(const QString &name) const
{
    for (int i = 0; i < m_count; ++i) {
        if (displayName(&m_dests[i]) == name)
            return &m_dests[i];
    }
    return nullptr;
}

QString CupsDests::displayName(const cups_dest_t *dest)
{
    QString name = QString::fromUtf8(dest->name);
    if (dest->instance)
        name += u'/' + QString::fromUtf8(dest->instance);
    return name;
}

QString lastCupsError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

} // namespace print::detail
