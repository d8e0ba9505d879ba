/*
 * Text and number helpers: quoting, 1-based search, proper case, number parsing, picture
 * formatting, an IP-address shape check, great-circle distance and delimited texts. FormatFloat
 * splits the picture at unquoted semicolons and picks a section by sign and zero. formatSection
 * turns that section into tokens and fills its digit placeholders from a fixed-point rendering of
 * the absolute value. It then writes the tokens back out in order. The comma-text functions pass
 * comma and double quote to the delimited-text pair.
 */
#include "frame/ucl/texts.h"

#include <QtMath>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ucl {

QString QuoteString(const QString &text, const QString &quote)
{
    if (quote.size() != 1)
        throw std::logic_error("UCL: QuoteString needs a quote of exactly one character");
    QString doubled = text;
    // With quote ' the text ab'c becomes 'ab''c'.
    doubled.replace(quote, quote + quote);
    return quote + doubled + quote;
}

qsizetype PosFrom(const QString &text, const QString &sub, qsizetype start)
{
    if (start < 1)
        throw std::logic_error("UCL: PosFrom needs a start position of at least 1");
    if (sub.isEmpty() || start > text.size())
        return 0;
    // Converts between 1-based positions and the 0-based indexOf: start 3 searches from index 2,
    // and a hit at index 4 returns 5.
    const qsizetype at = text.indexOf(sub, start - 1);
    return at < 0 ? 0 : at + 1;
}

QString ProperCase(const QString &text)
{
    QString result = text.toLower();
    // Non-letters after a trigger leave the flag set, so the next letter is still raised.
    bool capitalise = true;
    for (QChar &c : result) {
        if (capitalise) {
            if (c.isLetter()) {
                c = c.toUpper();
                capitalise = false;
            }
        } else if (c == u'.' || c == u'!' || c == u' ') {
            capitalise = true;
        }
    }
    return result;
}

double StrToFloatDef(const QString &text, double defaultValue)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // isfinite sends infinities and NaN to the default as well as unparsable text.
    return ok && std::isfinite(v) ? v : defaultValue;
}

namespace {

// One element of a number picture; only Literal tokens carry text.
struct PictureToken
{
    enum Kind
    {
        Digit,
        OptionalDigit,
        Point,
        Thousands,
        Literal
    } kind;
    QString text; // literal text only
};

// Semicolons inside quotes do not split, and quote characters stay in the section so that tokenize
// sees them again. "0;;" gives three sections, the last two empty.
QStringList splitSections(const QString &picture)
{
    QStringList sections;
    QString current;
    QChar inQuote;
    for (const QChar c : picture) {
        if (!inQuote.isNull()) {
            if (c == inQuote)
                inQuote = QChar();
        } else if (c == u'\'' || c == u'"') {
            inQuote = c;
        } else if (c == u';') {
            sections << current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections << current;
    return sections;
}

// Only the first "." becomes a Point; later ones and every unknown character are literals, and
// adjacent literals merge into one token.
QList<PictureToken> tokenize(const QString &section)
{
    QList<PictureToken> tokens;
    auto literal = [&tokens](const QString &s) {
        if (!tokens.isEmpty() && tokens.last().kind == PictureToken::Literal)
            tokens.last().text += s;
        else
            tokens.append(PictureToken{PictureToken::Literal, s});
    };
    bool seenPoint = false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        if (c == u'\'' || c == u'"') {
            const qsizetype end = section.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? section.size() : end;
            literal(section.mid(i + 1, stop - i - 1));
            // An unterminated quote takes the rest of the section; stop points at the closing
            // quote, which the loop's ++i then passes.
            i = stop;
        } else if (c == u'0') {
            tokens.append(PictureToken{PictureToken::Digit, {}});
        } else if (c == u'#') {
            tokens.append(PictureToken{PictureToken::OptionalDigit, {}});
        } else if (c == u'.' && !seenPoint) {
            seenPoint = true;
            tokens.append(PictureToken{PictureToken::Point, {}});
        } else if (c == u',') {
            tokens.append(PictureToken{PictureToken::Thousands, {}});
        } else {
            literal(QString(c));
        }
    }
    return tokens;
}

bool isPlaceholder(const PictureToken &t)
{
    return t.kind == PictureToken::Digit || t.kind == PictureToken::OptionalDigit;
}

QString formatSection(const QString &section, double absValue, bool minus)
{
    const QList<PictureToken> tokens = tokenize(section);
    qsizetype pointAt = -1;
    for (qsizetype i = 0; i < tokens.size(); ++i)
        if (tokens[i].kind == PictureToken::Point)
            pointAt = i;
    const qsizetype intEnd = pointAt < 0 ? tokens.size() : pointAt;

    QList<qsizetype> intSlots, decSlots;
    bool thousands = false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (isPlaceholder(tokens[i]))
            (i < intEnd ? intSlots : decSlots).append(i);
        else if (tokens[i].kind == PictureToken::Thousands)
            thousands = true;
    }
    // Point tokens print "." and thousands tokens print "," here, since nothing is formatted.
    if (intSlots.isEmpty() && decSlots.isEmpty()) { // no placeholder: the picture is text
        QString out = minus ? QStringLiteral("-") : QString();
        for (const PictureToken &t : tokens)
            out += t.kind == PictureToken::Literal ? t.text
                   : t.kind == PictureToken::Point ? QStringLiteral(".")
                                                   : QStringLiteral(",");
        return out;
    }

    // Decimals are kept down to the last "0" after the point: ".0#" gives minDecimals 1, so 2.5
    // shows "2.5" and 2 shows "2.0".
    qsizetype minDecimals = 0;
    for (qsizetype k = 0; k < decSlots.size(); ++k)
        if (tokens[decSlots[k]].kind == PictureToken::Digit)
            minDecimals = k + 1;
    // The leftmost "0" sets the integer width from it to the point: "#0#" gives minInt 2, so 5
    // shows "05".
    qsizetype minInt = 0;
    for (qsizetype k = 0; k < intSlots.size(); ++k)
        if (tokens[intSlots[k]].kind == PictureToken::Digit) {
            minInt = intSlots.size() - k;
            break;
        }

    // Rounds to as many decimals as there are placeholders after the point.
    const QString number = QString::number(absValue, 'f', int(decSlots.size()));
    const qsizetype dot = number.indexOf(u'.');
    QString intDigits = dot < 0 ? number : number.left(dot);
    QString decDigits = dot < 0 ? QString() : number.mid(dot + 1);
    // A lone zero is dropped so "#" shows nothing below one; a "0" placeholder brings it back
    // through minInt.
    if (intDigits == u"0")
        intDigits.clear();
    while (intDigits.size() < minInt)
        intDigits.prepend(u'0');
    while (decDigits.size() > minDecimals && decDigits.endsWith(u'0'))
        decDigits.chop(1);
    const QString allDigits = intDigits + decDigits;
    // A value that rounds to all zeros loses its sign: -0.004 with "0.00" gives "0.00".
    minus =
        minus && std::any_of(allDigits.begin(), allDigits.end(), [](QChar c) { return c != u'0'; });

    // Integer digits go right-aligned into the placeholders; the leftmost one takes any
    // surplus. With thousands separators the digits form one block at the first placeholder.
    QList<QString> fill(tokens.size());
    if (!intSlots.isEmpty()) {
        if (thousands) {
            QString grouped;
            for (qsizetype k = 0; k < intDigits.size(); ++k) {
                // For "1234567" commas go before k = 1 and 4, giving "1,234,567", all in the first
                // placeholder.
                if (k > 0 && (intDigits.size() - k) % 3 == 0)
                    grouped += u',';
                grouped += intDigits.at(k);
            }
            fill[intSlots.first()] = grouped;
        } else {
            // With picture "00" and 1234 the right slot takes "4" and the left slot the surplus
            // "123".
            qsizetype d = intDigits.size();
            for (qsizetype k = intSlots.size() - 1; k >= 0; --k) {
                if (k == 0) {
                    fill[intSlots[k]] = intDigits.left(d);
                } else if (d > 0) {
                    fill[intSlots[k]] = intDigits.at(d - 1);
                    --d;
                }
            }
        }
    }
    // Decimal digits fill from the left; slots past the trimmed digits stay empty.
    for (qsizetype k = 0; k < decSlots.size() && k < decDigits.size(); ++k)
        fill[decSlots[k]] = decDigits.at(k);

    QString out;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        switch (tokens[i].kind) {
        case PictureToken::Literal:
            out += tokens[i].text;
            break;
        case PictureToken::Point:
            // With "#.##" the value 3 gives "3": the point is written only when decimals remain.
            if (!decDigits.isEmpty())
                out += u'.';
            break;
        case PictureToken::Thousands:
            break;
        default:
            out += fill[i];
        }
    }
    return minus ? u'-' + out : out;
}

} // namespace

QString FormatFloat(const QString &picture, double value)
{
    const QStringList sections = splitSections(picture);
    // A non-empty second section writes negatives without the automatic sign: "0;(0)" with -5
    // gives "(5)". A non-empty third section handles zero. Everything else uses the first section,
    // with a minus added for negatives.
    if (value < 0 && sections.size() > 1 && !sections[1].isEmpty())
        return formatSection(sections[1], -value, false);
    if (value == 0 && sections.size() > 2 && !sections[2].isEmpty())
        return formatSection(sections[2], 0, false);
    return formatSection(sections[0], std::fabs(value), value < 0);
}

QString FormatIfNumber(const QString &text, const QString &picture)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Same test as StrToFloatDef; on failure the original text is returned, blanks included.
    if (!ok || !std::isfinite(v))
        return text;
    return FormatFloat(picture, v);
}

bool IsIPAddress(const QString &text)
{
    // split keeps empty parts, so "1..2.3" fails on its empty part; values such as 999 still pass.
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString &p : parts) {
        if (p.isEmpty())
            return false;
        for (const QChar c : p)
            if (c < u'0' || c > u'9')
                return false;
    }
    return true;
}

double GreatCircleMiles(double lat1, double lon1, double lat2, double lon2)
{
    const double a = qDegreesToRadians(lat1);
    const double c = qDegreesToRadians(lat2);
    const double d = qDegreesToRadians(lon2 - lon1);
    // v is 1 minus the cosine of the central angle. sqrt(v/2) is the sine of half that angle, and
    // asin of it times the diameter is the arc. fabs and the min keep rounding outside the domains
    // of sqrt and asin.
    const double v = 1 - std::sin(a) * std::sin(c) - std::cos(a) * std::cos(c) * std::cos(d);
    const double r = std::min(std::sqrt(std::fabs(v)) * std::sqrt(0.5), 1.0);
    return std::asin(r) * (7926 - 26 * std::sin(a));
}

QString ToDelimitedText(const QStringList &items, QChar delimiter, QChar quote)
{
    // Two quotes read back as one empty item, while an empty text reads back as no items.
    if (items.size() == 1 && items.first().isEmpty())
        return QString(quote) + quote;
    QStringList parts;
    parts.reserve(items.size());
    for (const QString &item : items) {
        const bool needsQuotes = std::any_of(item.begin(), item.end(), [&](QChar c) {
            // Code points up to 32 cover blanks and control characters.
            return c.unicode() <= u' ' || c == quote || c == delimiter;
        });
        if (needsQuotes) {
            QString doubled = item;
            doubled.replace(quote, QString(quote) + quote);
            parts << quote + doubled + quote;
        } else {
            parts << item;
        }
    }
    return parts.join(delimiter);
}

QStringList FromDelimitedText(const QString &text, QChar delimiter, QChar quote)
{
    QStringList items;
    const qsizetype n = text.size();
    // Codes 1 to 32 count as blank; NUL does not.
    auto isBlank = [&](qsizetype i) {
        return i < n && text.at(i).unicode() >= 1 && text.at(i).unicode() <= u' ';
    };
    qsizetype p = 0;
    while (isBlank(p))
        ++p;
    while (p < n) {
        QString item;
        if (text.at(p) == quote) {
            ++p;
            while (p < n) {
                // A doubled quote yields one quote; a missing closing quote ends the item at the
                // end of the text.
                if (text.at(p) == quote) {
                    if (p + 1 < n && text.at(p + 1) == quote) {
                        item += quote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text.at(p++);
            }
        } else {
            const qsizetype start = p;
            // Unquoted items also end at blanks, so "a b" reads as "a" and "b".
            while (p < n && text.at(p).unicode() > u' ' && text.at(p) != delimiter)
                ++p;
            item = text.mid(start, p - start);
        }
        items << item;
        while (isBlank(p))
            ++p;
        if (p < n && text.at(p) == delimiter) {
            // A trailing delimiter adds an empty last item: "a," reads as "a" and "".
            if (p + 1 == n)
                items << QString();
            do
                ++p;
            while (isBlank(p));
        }
    }
    return items;
}

QString ToCommaText(const QStringList &items)
{
    return ToDelimitedText(items, u',', u'"');
}

QStringList FromCommaText(const QString &text)
{
    return FromDelimitedText(text, u',', u'"');
}

} // namespace ucl
