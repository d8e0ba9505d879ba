#pragma once

#include <QByteArray>
#include <QString>

#include <cups/cups.h>

namespace print::detail {

// The destinations of the local print system, freed with the object.
class CupsDests
{
public:
    CupsDests();
    ~CupsDests();
    CupsDests(const CupsDests &) = delete;
    CupsDests &operator=(const CupsDests &) = delete;

    int count() const { return m_count; }
    cups_dest_t *at(int i) const { return &m_dests[i]; }
    // The destination named "printer" or "printer/instance"; nullptr when absent.
    cups_dest_t *find(const QString &name) const;

    static QString displayName(const cups_dest_t *dest);

private:
    int m_count = 0;
    cups_dest_t *m_dests = nullptr;
};

QString lastCupsError();

} // namespace print::detail
