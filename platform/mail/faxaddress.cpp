/*
 * Turns a fax number into the address a mail gateway accepts: faxDigits keeps only the dialled
 * characters, and faxAddress applies the numbering rule to them and joins the trimmed suffix with
 * exactly one "@".
 */
#include "platform/mail/faxaddress.h"

namespace mail {

QString faxDigits(const QString &faxNumber, QChar decimalSeparator)
{
    QString out;
    for (const QChar c : faxNumber) {
        if (c == QLatin1Char('+') || c == QLatin1Char('-'))
            continue;
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == decimalSeparator)
            out.append(c);
    }
    return out;
}

QString faxAddress(const QString &faxNumber, const QString &faxSuffix, FaxNumbering numbering,
                   QChar decimalSeparator)
{
    QString digits = faxDigits(faxNumber, decimalSeparator);
    // The size is counted after filtering, separators included: "555-123-4567" becomes
    // "5551234567" and gets "1", while "+1 555-123-4567" already has eleven digits and stays as it
    // is.
    if (numbering == FaxNumbering::CountryCodeOne && digits.size() == 10)
        digits.prepend(QLatin1Char('1'));
    const QString suffix = faxSuffix.trimmed();
    if (suffix.isEmpty() || suffix.startsWith(QLatin1Char('@')))
        return digits + suffix;
    return digits + QLatin1Char('@') + suffix;
}

} // namespace mail
