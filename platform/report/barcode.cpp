/*
 * Turns a bar code type name and text into bar rectangles scaled into a target rectangle, using
 * the zint library. The type is matched case-insensitively against a fixed table of names and
 * symbologies. The text is encoded as UTF-8, and zint's vector output supplies the rectangles that
 * are mapped into the caller's coordinates.
 */
#include "platform/report/barcode.h"

#include "platform/report/reporterror.h"

#include <zint.h>

#include <memory>

namespace report {

namespace {

struct Kind
{
    const char *name;
    int symbology;
};

// barcodeTypes() lists the names in this table's order. Every name is distinct, so the lookup in
// encodeBarcode matches at most one entry even without a break.
const Kind kKinds[] = {
    {"code39", BARCODE_CODE39},     {"code128", BARCODE_CODE128},
    {"code128b", BARCODE_CODE128B}, {"ean13", BARCODE_EANX},
    {"upca", BARCODE_UPCA},         {"interleaved2of5", BARCODE_C25INTER},
    {"postnet", BARCODE_POSTNET},   {"qr", BARCODE_QRCODE},
};

struct SymbolDeleter
{
    void operator()(zint_symbol *s) const { ZBarcode_Delete(s); }
};

} // namespace

QStringList barcodeTypes()
{
    QStringList names;
    for (const Kind &k : kKinds)
        names.append(QLatin1String(k.name));
    return names;
}

QList<QRectF> encodeBarcode(const QString &type, const QString &data, const QRectF &rect)
{
    int symbology = -1;
    for (const Kind &k : kKinds)
        if (type.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            symbology = k.symbology;
    if (symbology < 0)
        throw ReportError(QStringLiteral("Unknown bar code type \"%1\"").arg(type));
    // Empty text gives no bars rather than an error, but an unknown type still throws first.
    if (data.isEmpty())
        return {};

    // The deleter frees the symbol on every exit, including the throws below.
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol)
        throw ReportError(QStringLiteral("The bar code encoder could not start"));
    symbol->symbology = symbology;
    symbol->show_hrt = 0;
    // The quiet zones a scanner needs on either side belong to the symbol.
    symbol->output_options |= BARCODE_QUIET_ZONES;
    symbol->input_mode = UNICODE_MODE;
    const QByteArray bytes = data.toUtf8();
    int rc =
        ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char *>(bytes.constData()),
                        int(bytes.size()));
    // The vector is built only when encoding returned below ZINT_ERROR, so warnings still produce
    // bars.
    if (rc < ZINT_ERROR)
        rc = ZBarcode_Buffer_Vector(symbol.get(), 0);
    if (rc >= ZINT_ERROR || !symbol->vector)
        throw ReportError(QStringLiteral("The bar code \"%1\" (%2) cannot be made: %3")
                              .arg(data, type, QString::fromLatin1(symbol->errtxt)));

    const zint_vector *vector = symbol->vector;
    QList<QRectF> bars;
    // A symbol with no extent gives no bars instead of dividing by zero.
    if (vector->width <= 0 || vector->height <= 0)
        return bars;
    // Example: a vector 100 units wide drawn into a 50-point rectangle gives sx 0.5, so a bar at x
    // 10 lands 5 points right of rect.x().
    const qreal sx = rect.width() / vector->width;
    const qreal sy = rect.height() / vector->height;
    for (const zint_vector_rect *r = vector->rectangles; r; r = r->next) {
        if (r->colour > 0 && r->colour != 7) // only foreground (or black) rectangles are ink
            continue;
        bars.append(
            QRectF(rect.x() + r->x * sx, rect.y() + r->y * sy, r->width * sx, r->height * sy));
    }
    return bars;
}

} // namespace report
