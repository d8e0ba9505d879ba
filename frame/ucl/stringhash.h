#pragma once

// The program's own 32-bit check value of a text, shared with the application server.
//
// The server recomputes this value to recognise requests that the client built
// (repository requests, the HTTP "chk" key and the FTP sign-in). Both sides must use
// exactly these constants; this header has no dependency beyond the C++ library and
// QtCore so that appserver can link fk_ucl (core part only) or include it directly.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string_view>

namespace ucl {

// accumulator := (accumulator + byte * Multiplier) mod Modulus, starting at Seed.
// The modulus is the prime 10,000,019; the result lies in 0 .. Modulus - 1.
inline constexpr std::int32_t StringHashSeed = 7;
inline constexpr std::int32_t StringHashMultiplier = 31;
inline constexpr std::int32_t StringHashModulus = 10000019;

// Hash of raw bytes, each taken as an unsigned value 0..255.
constexpr std::int32_t StringHash(std::string_view bytes)
{
    std::int64_t acc = StringHashSeed;
    for (const char c : bytes)
        acc = (acc + std::int64_t(static_cast<unsigned char>(c)) * StringHashMultiplier) %
              StringHashModulus;
    return static_cast<std::int32_t>(acc);
}

inline std::int32_t StringHash(const QByteArray &bytes)
{
    return StringHash(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// Texts are hashed over their UTF-8 bytes (identical to the single-byte form for ASCII,
// which is all that the check texts ever contain).
inline std::int32_t StringHash(const QString &text)
{
    return StringHash(text.toUtf8());
}

} // namespace ucl
