#pragma once

#include <QList>
#include <QString>

namespace print {

// Numeric paper-tray codes: the stable number that a printer usage stores
// next to the tray's name. See docs/printing.md for how codes are assigned.
namespace traycode {
constexpr int Upper = 1;
constexpr int Lower = 2;
constexpr int Middle = 3;
constexpr int Manual = 4;
constexpr int Envelope = 5;
constexpr int EnvelopeManual = 6;
constexpr int AutoLegacy = 7; // older settings name the automatic tray 7; read as Auto
constexpr int Tractor = 8;
constexpr int SmallFormat = 9;
constexpr int LargeFormat = 10;
constexpr int LargeCapacity = 11;
constexpr int Cassette = 14;
constexpr int Auto = 15; // the automatic tray, the program's default
constexpr int FirstCustom = 256;
} // namespace traycode

// One paper tray of a printer as the print system offers it.
struct Tray
{
    QString option; // "InputSlot" (PPD) or "media-source" (IPP)
    QString choice; // the keyword sent as the job option's value
    QString text;   // the driver's human-readable name
    int code = 0;
    bool isDefault = false;

    bool operator==(const Tray &) const = default;
};

// The code of a well-known tray keyword ("Upper", "large-capacity", ...),
// 0 for a name that has no classic number. Case, blanks, '-' and '_' are ignored.
int wellKnownTrayCode(const QString &choice);

// Numbers a printer's trays in the driver's order: well-known names get their
// classic code, every other tray (and a second tray claiming a code already
// taken) gets FirstCustom + its position in the list.
void assignTrayCodes(QList<Tray> &trays);

// The tray that a stored code selects: the tray carrying that code; for the
// automatic codes (15 and 7) the printer's automatic tray or, when it has
// none, no tray at all (the printer chooses). nullptr when no tray matches.
const Tray *trayForCode(const QList<Tray> &trays, int code);

// Whether a code means "let the printer choose".
bool isAutomaticTrayCode(int code);

} // namespace print
