/*
 * Reads and writes the label-map text format and turns label content into print data.
 * ParseLabelMap splits the text into lines, skips the header, and hands each line to
 * ParseLabelElement. FormatLabelMap does the reverse: it quotes text items so that commas and
 * blanks survive, and refuses line breaks. ExpandFieldMacros fills "{NAME}" macros from a
 * caller-supplied lookup. LabelElementText, LabelBarcodeData and LabelPostNetData derive the
 * printed text or code digits for each print type.
 */
#include "output/labelmap.h"

#include "frame/ucl/texts.h"

#include <QRegularExpression>

namespace {

const QString kHeader = QString::fromUtf16(kLabelMapHeader);

// Parses an integer, ignoring surrounding blanks. " 12 " gives 12, while "" and "abc" give the
// fallback.
int integer(const QString &value, int fallback)
{
    bool ok = false;
    const int v = value.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

QString quoted(const QString &item)
{
    return ucl::QuoteString(item, QStringLiteral("\""));
}

bool holdsLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

} // namespace

bool IsLabelMapText(const QString &macro)
{
    return macro.isEmpty() || macro.startsWith(QLatin1String("//**"));
}

TLabelElement ParseLabelElement(const QString &line)
{
    TLabelElement e;
    // Items without "=" are skipped and unknown names are ignored. Names are compared trimmed and
    // lowercased, but values are kept untrimmed. A name given twice keeps its last value. Missing
    // names keep the TLabelElement defaults, so "Left=5,Width=abc" gives Left 5 and Width 10.
    for (const QString &item : ucl::FromCommaText(line)) {
        const qsizetype eq = item.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString name = item.left(eq).trimmed().toLower();
        const QString value = item.mid(eq + 1);
        if (name == u"left")
            e.Left = integer(value, 0);
        else if (name == u"top")
            e.Top = integer(value, 0);
        else if (name == u"width")
            e.Width = integer(value, 10);
        else if (name == u"height")
            e.Height = integer(value, 10);
        else if (name == u"caption")
            e.Caption = value;
        else if (name == u"printtype")
            e.PrintType = integer(value, ptText);
        else if (name == u"picture")
            e.Picture = value;
        else if (name == u"frame")
            e.Frame = value == u"1";
        else if (name == u"backgroundfill")
            e.BackgroundFill = integer(value, 0);
        else if (name == u"fontname")
            e.FontName = value;
        else if (name == u"fontsize")
            e.FontSize = integer(value, 10);
        else if (name == u"bold")
            e.Bold = value == u"1";
        else if (name == u"italic")
            e.Italic = value == u"1";
        else if (name == u"underline")
            e.Underline = value == u"1";
        else if (name == u"alignment")
            e.Alignment = integer(value, 0);
        else if (name == u"layout")
            e.Layout = integer(value, 0);
    }
    return e;
}

QList<TLabelElement> ParseLabelMap(const QString &text)
{
    // CRLF is tried first in the alternation, so a CR LF pair counts as one break rather than two
    // with an empty line between them.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineBreak);
    // A text ended by a line break splits into a last empty piece, which is no line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QList<TLabelElement> elements;
    // Starting at 1 skips the header line without checking it. "H\r\nA\r\n" splits into "H", "A"
    // and "", the empty piece is dropped, and one element is read from "A".
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (IsBlankLabelText(lines.at(i)))
            continue;
        elements.append(ParseLabelElement(lines.at(i)));
    }
    return elements;
}

QString FormatLabelMap(const QList<TLabelElement> &elements)
{
    QString text = kHeader + QStringLiteral("\r\n");
    for (const TLabelElement &e : elements) {
        // The check must run before writing, because a caption with a line break would split into
        // two lines and read back as two elements.
        if (holdsLineBreak(e.Caption))
            throw ELabelError(
                QStringLiteral("The caption \"%1\" holds a line break; a label element "
                               "holds one line of text.")
                    .arg(QString(e.Caption).replace(QRegularExpression(QStringLiteral("[\r\n]+")),
                                                    QStringLiteral(" "))));
        if (holdsLineBreak(e.Picture) || holdsLineBreak(e.FontName))
            throw ELabelError(QStringLiteral("A picture or font name of a label element holds "
                                             "a line break."));
        text += QStringLiteral("Left=%1,Top=%2,Width=%3,Height=%4,%5,PrintType=%6,%7,Frame=%8,"
                               "BackgroundFill=%9,")
                    .arg(e.Left)
                    .arg(e.Top)
                    .arg(e.Width)
                    .arg(e.Height)
                    .arg(quoted(QStringLiteral("Caption=") + e.Caption))
                    .arg(e.PrintType)
                    .arg(quoted(QStringLiteral("Picture=") + e.Picture))
                    .arg(e.Frame ? 1 : 0)
                    .arg(e.BackgroundFill);
        // Font names such as "Courier New" hold blanks, which end an unquoted item.
        text += QStringLiteral("%1,FontSize=%2,Bold=%3,Italic=%4,Underline=%5,Alignment=%6,"
                               "Layout=%7\r\n")
                    .arg(quoted(QStringLiteral("FontName=") + e.FontName))
                    .arg(e.FontSize)
                    .arg(e.Bold ? 1 : 0)
                    .arg(e.Italic ? 1 : 0)
                    .arg(e.Underline ? 1 : 0)
                    .arg(e.Alignment)
                    .arg(e.Layout);
    }
    return text;
}

QString ExpandFieldMacros(const QString &text, const TFieldValue &valueOf, bool stripControls)
{
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    // One pass: text without a "{", or with a "{" that has no later "}", is copied as it is. "{}"
    // asks valueOf for the empty name. "Hi {NAME}!" with NAME giving "Bob" becomes "Hi Bob!".
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(u'{', pos);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'}', open + 1);
        if (close < 0) {
            out += QStringView(text).mid(pos);
            break;
        }
        out += QStringView(text).mid(pos, open - pos);
        const QString name = text.mid(open + 1, close - open - 1);
        // With no valueOf at all, every macro counts as an unknown field and throws.
        std::optional<QString> value = valueOf ? valueOf(name) : std::nullopt;
        if (!value)
            throw ELabelError(QStringLiteral("Unknown field : %1").arg(name));
        if (stripControls) {
            // Removes characters in the Cc category, such as tab, CR, LF and ESC, from the value
            // only; the template text keeps its own control characters.
            value->removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
        }
        out += *value;
        // Searching resumes in the source text after the "}", so braces inside an inserted value
        // are never read as macros.
        pos = close + 1;
    }
    return out;
}

QString LabelElementText(const QString &caption, const QString &picture)
{
    if (picture.isEmpty())
        return caption;
    return ucl::FormatIfNumber(caption, picture);
}

QString LabelBarcodeData(const QString &caption)
{
    bool ok = false;
    const int value = caption.toInt(&ok);
    if (!ok)
        return QStringLiteral("40") + caption;
    // The absolute value is taken in 64 bits so the most negative int does not overflow. 123 gives
    // "4000000123", -5 gives "40-00000005", and 123456789 gives "40123456789" because the width is
    // a minimum.
    const QString digits = QStringLiteral("%1").arg(qAbs(qint64(value)), 8, 10, QLatin1Char('0'));
    return QStringLiteral("40") + (value < 0 ? QStringLiteral("-") : QString()) + digits;
}

std::optional<QString> LabelPostNetData(const QString &caption)
{
    QString digits;
    for (const QChar c : caption) {
        const char16_t u = c.unicode();
        // Characters 9 to 13 (tab through CR), blank, "+", "-" and hex letters are dropped. Any
        // other non-digit rejects the whole caption. "12345-6789" gives "123456789", while "1234"
        // gives nullopt.
        if ((u >= 9 && u <= 13) || u == u' ' || u == u'+' || u == u'-' ||
            (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f'))
            continue;
        if (u < u'0' || u > u'9')
            return std::nullopt;
        digits += c;
    }
    if (digits.size() != 5 && digits.size() != 9)
        return std::nullopt;
    return digits;
}

bool IsBlankLabelText(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > u' ')
            return false;
    return true;
}
