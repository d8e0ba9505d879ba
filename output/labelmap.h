#pragma once

// The label-map text (a header line, then one line of Name=Value items per element), its
// elements, and the field macros ("{FIELD}") that labels fill from a row of data.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

// A label that cannot be read, saved or printed; what() carries the text for the user.
class ELabelError : public std::runtime_error
{
public:
    explicit ELabelError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The first line of every label-map text.
inline constexpr char16_t kLabelMapHeader[] = u"//**LabelMap";

enum TLabelPrintType { ptText = 0, ptBarcode = 1, ptPostNet = 2 };

// One element of a label map; geometry in pixels of the design surface.
struct TLabelElement
{
    int Left = 0;
    int Top = 0;
    int Width = 10;
    int Height = 10;
    QString Caption;
    int PrintType = ptText;
    QString Picture;
    bool Frame = false;
    int BackgroundFill = 0;
    QString FontName;
    int FontSize = 10;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    int Alignment = 0; // 0 left, 1 right, 2 centre
    int Layout = 0;    // 0 top, 1 middle, 2 bottom

    friend bool operator==(const TLabelElement &, const TLabelElement &) = default;
};

// True for a stored label that is a label map: empty, or beginning with "//**". Anything else
// is a legacy text label.
bool IsLabelMapText(const QString &macro);

// The elements of a label-map text, back to front. The first line is skipped whatever it
// holds, blank lines are skipped, values that are missing or not numbers read as defaults.
QList<TLabelElement> ParseLabelMap(const QString &text);
// One element line read as comma text of Name=Value items.
TLabelElement ParseLabelElement(const QString &line);

// The label-map text of the elements: the header and one line per element, each ended by
// CR LF. Texts are written in double quotes (inner quotes doubled). Throws ELabelError when a
// caption, picture or font name holds a line break, which the line format cannot carry.
QString FormatLabelMap(const QList<TLabelElement> &elements);

// The value of a field for a macro name (case ignored by the provider); nullopt when the row
// has no such field.
using TFieldValue = std::function<std::optional<QString>(const QString &name)>;

// Replaces every field macro "{NAME}" in one left-to-right pass: the first "{" and the first
// "}" after it delimit a macro, the value is put in its place, and the text after the macro is
// searched next, so a value is never expanded again. stripControls removes control characters
// from the values (raw printer output must not carry printer commands from data). Throws
// ELabelError "Unknown field : NAME" for a name that is no field.
QString ExpandFieldMacros(const QString &text, const TFieldValue &valueOf,
                          bool stripControls = false);

// The text of a text element: the caption formatted with the picture when it is a number and
// a picture is given; an empty picture leaves the text as it is.
QString LabelElementText(const QString &caption, const QString &picture);

// The data of a bar-code element: "40" then the caption as an integer of at least eight digits
// (a minus sign before them), or the caption itself when it is not an integer.
QString LabelBarcodeData(const QString &caption);

// The digits of a POSTNET element: the caption without tabs and line breaks, blanks, "+",
// "-" and the letters A to F; nullopt unless exactly 5 or 9 digits remain.
std::optional<QString> LabelPostNetData(const QString &caption);

// True for a text that is empty or holds only blanks and control characters.
bool IsBlankLabelText(const QString &text);
