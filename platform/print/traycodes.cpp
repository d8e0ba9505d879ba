/*
 * Maps printer tray keywords to the numeric tray codes that stored settings use, and finds trays
 * by code. A keyword is normalised and looked up in a fixed table. assignTrayCodes numbers a list
 * in order, and trayForCode resolves a stored code against that numbering, with both automatic
 * codes treated as one.
 */
#include "platform/print/traycodes.h"

#include <QHash>
#include <QSet>

namespace print {

namespace {

QString normalised(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        // Example: "Large-Capacity", "large_capacity" and "Large Capacity" all become
        // "largecapacity".
        if (c == u'-' || c == u'_' || c.isSpace())
            continue;
        out.append(c.toLower());
    }
    return out;
}

// PPD InputSlot keywords in common use and the IPP media-source keywords,
// both normalised.
const QHash<QString, int> &wellKnownCodes()
{
    // Built once on first use. The keys are already normalised, so every lookup must go through
    // normalised().
    static const QHash<QString, int> codes{
        {QStringLiteral("upper"), traycode::Upper},
        {QStringLiteral("top"), traycode::Upper},
        {QStringLiteral("onlyone"), traycode::Upper},
        {QStringLiteral("lower"), traycode::Lower},
        {QStringLiteral("bottom"), traycode::Lower},
        {QStringLiteral("middle"), traycode::Middle},
        {QStringLiteral("manual"), traycode::Manual},
        {QStringLiteral("manualfeed"), traycode::Manual},
        {QStringLiteral("envelope"), traycode::Envelope},
        {QStringLiteral("envelopefeed"), traycode::Envelope},
        {QStringLiteral("envmanual"), traycode::EnvelopeManual},
        {QStringLiteral("envelopemanual"), traycode::EnvelopeManual},
        {QStringLiteral("manualenvelope"), traycode::EnvelopeManual},
        {QStringLiteral("auto"), traycode::Auto},
        {QStringLiteral("autoselect"), traycode::Auto},
        {QStringLiteral("default"), traycode::Auto},
        {QStringLiteral("tractor"), traycode::Tractor},
        {QStringLiteral("smallformat"), traycode::SmallFormat},
        {QStringLiteral("largeformat"), traycode::LargeFormat},
        {QStringLiteral("largecapacity"), traycode::LargeCapacity},
        {QStringLiteral("cassette"), traycode::Cassette},
    };
    return codes;
}

} // namespace

int wellKnownTrayCode(const QString &choice)
{
    // An unknown keyword gives 0, a value no table entry uses, which assignTrayCodes treats as "no
    // classic code".
    return wellKnownCodes().value(normalised(choice), 0);
}

void assignTrayCodes(QList<Tray> &trays)
{
    QSet<int> taken;
    for (qsizetype i = 0; i < trays.size(); ++i) {
        int code = wellKnownTrayCode(trays[i].choice);
        // Example: trays Upper, Tray3 and Top get 1, 257 and 258. Tray3 has no classic code, and
        // Top's code 1 is already taken, so each falls back to 256 plus its index.
        if (code == 0 || taken.contains(code))
            code = traycode::FirstCustom + int(i);
        taken.insert(code);
        trays[i].code = code;
    }
}

bool isAutomaticTrayCode(int code)
{
    return code == traycode::Auto || code == traycode::AutoLegacy;
}

const Tray *trayForCode(const QList<Tray> &trays, int code)
{
    // Code 7 is looked up as 15, so older settings find the same automatic tray as new ones.
    const int wanted = isAutomaticTrayCode(code) ? traycode::Auto : code;
    for (const Tray &tray : trays) {
        if (tray.code == wanted)
            return &tray;
    }
    return nullptr;
}

} // namespace print
