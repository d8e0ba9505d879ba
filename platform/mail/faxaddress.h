#pragma once

// Fax by mail: the address the network's fax gateway accepts for a fax number.

#include <QChar>
#include <QString>

namespace mail {

enum class FaxNumbering
{
    AsWritten,    // the number's digits as they are
    CountryCodeOne, // a number of exactly ten characters gets "1" in front
};

// The characters of a fax number that are dialled: every "+" and "-" removed, then only
// digits and the decimal separator kept.
QString faxDigits(const QString &faxNumber, QChar decimalSeparator = QLatin1Char('.'));

// The gateway address of a fax number: its digits (with the numbering rule) joined to the
// network's fax suffix. A suffix without "@" ("fax.example.org") is joined with one, a
// suffix that starts with it ("@fax.example.org") as it is; an empty suffix leaves the
// digits alone, which no send accepts as an address.
QString faxAddress(const QString &faxNumber, const QString &faxSuffix,
                   FaxNumbering numbering = FaxNumbering::AsWritten,
                   QChar decimalSeparator = QLatin1Char('.'));

} // namespace mail
