/*
 * Checks transfer tokens and reads their secret with libsodium and the standard library only.
 * hexMac keys HMAC-SHA256 with the secret over a fixed label followed by the payload. VerifyToken
 * recomputes that mac over the part of the token before its last '-', compares it, then checks the
 * expiry at the token's front. ReadSecretFile loads the secret those checks need.
 */
#include "server/transfercheck.h"

#include <sodium.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace transfercheck {

namespace {

std::string hexMac(std::string_view secret, std::string_view payload)
{
    static const std::string_view label = "fendrake-transfer:";
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char *>(secret.data()),
                                secret.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(label.data()),
                                  label.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(payload.data()),
                                  payload.size());
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_final(&state, mac);
    // sodium_bin2hex writes a terminating NUL, so the buffer holds one byte more than the 64
    // lower-case hex digits, and the returned string leaves that NUL out.
    char hex[2 * sizeof mac + 1];
    sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
    return std::string(hex, 2 * sizeof mac);
}

} // namespace

bool VerifyToken(std::string_view secret, std::string_view token, long long nowUnix)
{
    // libsodium must be initialised before its other calls; an empty secret refuses every token.
    if (secret.empty() || sodium_init() < 0)
        return false;
    // The payload itself holds '-', so only the last one separates the mac; cut == 0 refuses a
    // token with nothing before it.
    const size_t cut = token.rfind('-');
    if (cut == std::string_view::npos || cut == 0)
        return false;
    const std::string_view payload = token.substr(0, cut);
    const std::string_view given = token.substr(cut + 1);
    const std::string expected = hexMac(secret, payload);
    // The lengths are compared first because sodium_memcmp compares a fixed count of bytes, in
    // constant time.
    if (given.size() != expected.size() ||
        sodium_memcmp(given.data(), expected.data(), expected.size()) != 0)
        return false;
    // The expiry is the payload's first field: for "100-7-…", nowUnix 100 is accepted and 101
    // refused.
    const std::string expires(payload.substr(0, payload.find('-')));
    // Digits only, so a sign or a blank in the expiry makes the token invalid.
    if (expires.empty() || expires.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return nowUnix <= std::strtoll(expires.c_str(), nullptr, 10);
}

std::string ReadSecretFile(const std::string &fileName, std::string *why)
{
    const auto fail = [why](const char *text) {
        if (why)
            *why = text;
        return std::string();
    };
    // The mode is checked before the file is read; any group or other bit, execute included,
    // refuses it.
    struct stat st = {};
    if (::stat(fileName.c_str(), &st) != 0)
        return fail("cannot read the transfer secret");
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return fail("the transfer secret is open to others");
    std::ifstream in(fileName);
    std::string line;
    if (!in || !std::getline(in, line))
        return fail("cannot read the transfer secret");
    // getline has already dropped '\n'; trimming " \t\r" also removes a Windows line end, and an
    // all-blank line ends up empty and fails the length check.
    const size_t first = line.find_first_not_of(" \t\r");
    const size_t last = line.find_last_not_of(" \t\r");
    line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    if (line.size() < 16)
        return fail("the transfer secret is too short");
    return line;
}

} // namespace transfercheck
