#pragma once

// Decodes what a vehicle identification number tells by itself: check digit, model year, maker.

#include <QList>
#include <QPair>
#include <QString>

class VinDecoder
{
public:
    enum Code { Invalid = -1, Valid = 0, BadCheckDigit = 1 };

    struct Result
    {
        Code code = Invalid;
        QString message;
        int modelYear = 0;   // 0 when the year character is not a year code
        QString make;        // empty when the maker code is not known
        QString country;     // empty when the region code is not known
    };

    // now: the year the model-year window is based on (a car is never more than
    // one model year ahead of it).
    static Result decode(const QString &vin, int currentYear);

    // The check character (position 9) a VIN of 17 valid characters should carry.
    static QChar checkCharacter(const QString &vin);
    static bool isValidCharacter(QChar c);
};
