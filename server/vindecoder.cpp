/*
 * Checks a 17-character vehicle identification number and reads what it encodes by itself. Each
 * character maps to a number for the weighted check sum, position 10 gives the model year within a
 * 30-year cycle, the first three characters give the maker, and the first character gives the
 * region. decode checks length and characters before any lookup, so checkCharacter can assume 17
 * valid characters.
 */
#include "server/vindecoder.h"

#include <QHash>

namespace {

// A digit maps to its own value, and a letter to its entry in the parallel table. I, O and Q are
// not in the list, so they, lower-case letters and any other character yield -1.
int transliterate(QChar c)
{
    if (c.isDigit())
        return c.digitValue();
    static const char *const letters = "ABCDEFGHJKLMNPRSTUVWXYZ";
    static const int values[] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 7, 9, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int i = 0; letters[i]; ++i) {
        if (c == QLatin1Char(letters[i]))
            return values[i];
    }
    return -1;
}

// One weight per position. Position 9 has weight 0, so the check character does not count in its
// own sum.
const int kWeights[17] = {8, 7, 6, 5, 4, 3, 2, 10, 0, 9, 8, 7, 6, 5, 4, 3, 2};

// Year codes of position 10 in the order of a 30-year cycle starting 1980 (and 2010).
const QString kYearCodes = QStringLiteral("ABCDEFGHJKLMNPRSTVWXY123456789");

struct Maker
{
    const char *wmi;
    const char *name;
};

// World manufacturer identifiers. Three-character codes win over two-character ones.
const Maker kMakers[] = {
    {"1FA", "Ford"}, {"1FB", "Ford"}, {"1FC", "Ford"}, {"1FD", "Ford"}, {"1FM", "Ford"},
    {"1FT", "Ford"}, {"2FA", "Ford"}, {"2FM", "Ford"}, {"3FA", "Ford"}, {"1LN", "Lincoln"},
    {"1ZV", "Ford"}, {"1G1", "Chevrolet"}, {"1GC", "Chevrolet"}, {"1GN", "Chevrolet"},
    {"2G1", "Chevrolet"}, {"3GN", "Chevrolet"}, {"1G4", "Buick"}, {"1G6", "Cadillac"},
    {"1GY", "Cadillac"}, {"1GT", "GMC"}, {"1GK", "GMC"}, {"2GT", "GMC"}, {"1G2", "Pontiac"},
    {"1C3", "Chrysler"}, {"2C3", "Chrysler"}, {"1C4", "Jeep"}, {"1J4", "Jeep"}, {"1J8", "Jeep"},
    {"1B3", "Dodge"}, {"2B3", "Dodge"}, {"1D7", "Dodge"}, {"3D7", "Ram"}, {"1C6", "Ram"},
    {"1HG", "Honda"}, {"2HG", "Honda"}, {"JHM", "Honda"}, {"5FN", "Honda"}, {"19U", "Acura"},
    {"JH4", "Acura"}, {"4T1", "Toyota"}, {"5TD", "Toyota"}, {"JT2", "Toyota"}, {"JTD", "Toyota"},
    {"2T1", "Toyota"}, {"JTH", "Lexus"}, {"1N4", "Nissan"}, {"JN1", "Nissan"}, {"3N1", "Nissan"},
    {"JNK", "Infiniti"}, {"KMH", "Hyundai"}, {"5NP", "Hyundai"}, {"KNA", "Kia"}, {"KND", "Kia"},
    {"JF1", "Subaru"}, {"4S3", "Subaru"}, {"JM1", "Mazda"}, {"JA3", "Mitsubishi"},
    {"WBA", "BMW"}, {"WBS", "BMW"}, {"5UX", "BMW"}, {"WDB", "Mercedes-Benz"},
    {"WDD", "Mercedes-Benz"}, {"4JG", "Mercedes-Benz"}, {"WVW", "Volkswagen"},
    {"3VW", "Volkswagen"}, {"1VW", "Volkswagen"}, {"WAU", "Audi"}, {"WP0", "Porsche"},
    {"YV1", "Volvo"}, {"SAL", "Land Rover"}, {"SAJ", "Jaguar"}, {"ZFF", "Ferrari"},
    {"5YJ", "Tesla"}, {"VF1", "Renault"}, {"VF3", "Peugeot"}, {"ZFA", "Fiat"},
};

struct Region
{
    char first;
    const char *name;
};

const Region kRegions[] = {
    {'1', "United States"}, {'4', "United States"}, {'5', "United States"}, {'2', "Canada"},
    {'3', "Mexico"}, {'J', "Japan"}, {'K', "South Korea"}, {'L', "China"},
    {'S', "United Kingdom"}, {'W', "Germany"}, {'Y', "Sweden"}, {'Z', "Italy"},
    {'V', "France"}, {'9', "Brazil"},
};

}  // namespace

bool VinDecoder::isValidCharacter(QChar c)
{
    return transliterate(c) >= 0;
}

QChar VinDecoder::checkCharacter(const QString &vin)
{
    int sum = 0;
    // Reads exactly the first 17 characters, each expected to be valid.
    for (int i = 0; i < 17; ++i)
        sum += transliterate(vin.at(i)) * kWeights[i];
    const int rest = sum % 11;
    // A remainder from 0 to 9 becomes that digit, and 10 becomes 'X'. For example, a sum of 300
    // leaves 3 and gives '3', while a sum of 351 leaves 10 and gives 'X'.
    return rest == 10 ? QLatin1Char('X') : QChar(u'0' + rest);
}

VinDecoder::Result VinDecoder::decode(const QString &input, int currentYear)
{
    Result r;
    const QString vin = input.trimmed().toUpper();
    if (vin.size() != 17) {
        r.message = QStringLiteral("VIN must have 17 characters, not %1").arg(vin.size());
        return r;
    }
    for (QChar c : vin) {
        if (!isValidCharacter(c)) {
            r.message = QStringLiteral("VIN contains the invalid character \"%1\"").arg(c);
            return r;
        }
    }

    // vin.at(9) is position 10. A character missing from the year codes, such as '0' or 'U',
    // leaves modelYear at 0.
    const int yearIndex = kYearCodes.indexOf(vin.at(9));
    if (yearIndex >= 0) {
        // A letter in position 7 marks the 2010 cycle for passenger vehicles; a car is
        // never more than one model year ahead of today.
        int year = 1980 + yearIndex + (vin.at(6).isLetter() ? 30 : 0);
        // For example, with code 'Y' (index 20) and a letter in position 7, the year starts as
        // 2030. With currentYear 2024, 2030 is above 2025, so the year becomes 2000. The loop only
        // lowers the year.
        while (year > currentYear + 1)
            year -= 30;
        r.modelYear = year;
    }

    // The first entry whose code begins the VIN wins, and no match leaves make empty. The region
    // is matched on the first character alone.
    for (const Maker &m : kMakers) {
        if (vin.startsWith(QLatin1String(m.wmi))) {
            r.make = QString::fromLatin1(m.name);
            break;
        }
    }
    for (const Region &region : kRegions) {
        if (vin.at(0) == QLatin1Char(region.first)) {
            r.country = QString::fromLatin1(region.name);
            break;
        }
    }

    // vin.at(8) is position 9. A bad check digit still keeps the decoded year, make and country.
    if (vin.at(8) == checkCharacter(vin)) {
        r.code = Valid;
        r.message = QStringLiteral("OK");
    } else {
        r.code = BadCheckDigit;
        r.message = QStringLiteral("Check digit is invalid");
    }
    return r;
}
