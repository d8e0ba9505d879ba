#pragma once

// Bar codes through libzint, as vector bars fitted into a rectangle.

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace report {

// Names of the bar code kinds a layout may use ("code39", "code128", ...).
QStringList barcodeTypes();

// Encodes `data` as a bar code of `type` and returns its bars scaled into `rect`.
// Throws ReportError with the encoder's reason when the data cannot be encoded.
QList<QRectF> encodeBarcode(const QString &type, const QString &data, const QRectF &rect);

} // namespace report
