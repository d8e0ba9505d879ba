#pragma once

// Writes CBOR item heads straight into a buffer, for the hot paths (row cells, the
// prefix of a row batch) where a stream writer per item costs more than the data.

#include <QByteArray>

#include <QtEndian>

namespace wire::cbor {

enum Major : quint8 {
    Unsigned = 0,
    Negative = 1,
    Bytes = 2,
    Text = 3,
    Array = 4,
    Map = 5,
    Tag = 6,
    Simple = 7,
};

// Writes a head at p, which has room for 9 bytes; returns the end of what was written.
inline char *writeHead(char *p, Major major, quint64 value)
{
    const quint8 m = quint8(major << 5);
    if (value < 24) {
        *p++ = char(m | value);
    } else if (value <= 0xff) {
        *p++ = char(m | 24);
        *p++ = char(value);
    } else if (value <= 0xffff) {
        *p++ = char(m | 25);
        qToBigEndian(quint16(value), p);
        p += 2;
    } else if (value <= 0xffffffffu) {
        *p++ = char(m | 26);
        qToBigEndian(quint32(value), p);
        p += 4;
    } else {
        *p++ = char(m | 27);
        qToBigEndian(value, p);
        p += 8;
    }
    return p;
}

inline void appendHead(QByteArray &out, Major major, quint64 value)
{
    const quint8 m = quint8(major << 5);
    if (value < 24) {
        out.append(char(m | value));
    } else if (value <= 0xff) {
        const char b[2] = {char(m | 24), char(value)};
        out.append(b, 2);
    } else if (value <= 0xffff) {
        char b[3] = {char(m | 25)};
        qToBigEndian(quint16(value), b + 1);
        out.append(b, 3);
    } else if (value <= 0xffffffffu) {
        char b[5] = {char(m | 26)};
        qToBigEndian(quint32(value), b + 1);
        out.append(b, 5);
    } else {
        char b[9] = {char(m | 27)};
        qToBigEndian(value, b + 1);
        out.append(b, 9);
    }
}

inline void appendInt(QByteArray &out, qint64 v)
{
    if (v >= 0)
        appendHead(out, Unsigned, quint64(v));
    else
        appendHead(out, Negative, quint64(-1 - v));
}

inline void appendText(QByteArray &out, const char *utf8, qsizetype size)
{
    appendHead(out, Text, quint64(size));
    out.append(utf8, size);
}

inline void appendBytes(QByteArray &out, const char *data, qsizetype size)
{
    appendHead(out, Bytes, quint64(size));
    out.append(data, size);
}

inline void appendDouble(QByteArray &out, double v)
{
    char b[9] = {char(0xfb)};
    qToBigEndian(v, b + 1);
    out.append(b, 9);
}

inline void appendBool(QByteArray &out, bool v)
{
    out.append(char(v ? 0xf5 : 0xf4));
}

inline void appendNull(QByteArray &out)
{
    out.append(char(0xf6));
}

}  // namespace wire::cbor
