#pragma once

// The check of a transfer token (server/transfertoken.h) without Qt, for the programs the
// file servers run: the PAM module of the FTP server and the sign-in check of the web
// server (fk-transfer-check).

#include <string>
#include <string_view>

namespace transfercheck {

// True when the token carries the secret's mac and expires at or after nowUnix.
bool VerifyToken(std::string_view secret, std::string_view token, long long nowUnix);

// The secret from its file: the first line, blanks trimmed. Empty (with the reason in why)
// when the file cannot be read, is open to group or others, or holds less than 16 bytes.
std::string ReadSecretFile(const std::string &fileName, std::string *why = nullptr);

} // namespace transfercheck
