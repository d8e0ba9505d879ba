// A PAM module with which a stock FTP server (vsftpd) takes a transfer token as the
// password of the download user:
//
//   auth    required /usr/lib/fendrake/pam_fendrake_transfer.so
//   secret=/etc/fendrake/transfer.secret user=download account required
//   /usr/lib/fendrake/pam_fendrake_transfer.so
//
// The check runs in the server's own process: a module that starts a program per login
// (pam_exec) does not get on with a server that reaps its own children.

#include "server/transfercheck.h"

#include <security/pam_ext.h>
#include <security/pam_modules.h>

#include <syslog.h>

#include <cstring>
#include <ctime>
#include <string>

namespace {

struct Options
{
    std::string secretFile;
    std::string user = "download";
};

Options readOptions(int argc, const char **argv)
{
    Options o;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("secret=", 0) == 0)
            o.secretFile = arg.substr(7);
        else if (arg.rfind("user=", 0) == 0)
            o.user = arg.substr(5);
    }
    return o;
}

} // namespace

extern "C" {

PAM_EXTERN int pam_sm_authenticate(pam_handle_t *pamh, int, int argc, const char **argv)
{
    const Options o = readOptions(argc, argv);
    const char *user = nullptr;
    if (pam_get_user(pamh, &user, nullptr) != PAM_SUCCESS || !user || o.user != user)
        return PAM_USER_UNKNOWN;
    const char *token = nullptr;
    if (pam_get_authtok(pamh, PAM_AUTHTOK, &token, nullptr) != PAM_SUCCESS || !token)
        return PAM_AUTH_ERR;
    std::string why;
    const std::string secret = transfercheck::ReadSecretFile(o.secretFile, &why);
    if (secret.empty()) {
        pam_syslog(pamh, LOG_ERR, "%s: %s", o.secretFile.c_str(), why.c_str());
        return PAM_AUTHINFO_UNAVAIL;
    }
    return transfercheck::VerifyToken(secret, token, static_cast<long long>(std::time(nullptr)))
               ? PAM_SUCCESS
               : PAM_AUTH_ERR;
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t *, int, int, const char **)
{
    return PAM_SUCCESS;
}

// The token is the whole of the account: nothing more to check once it is verified.
PAM_EXTERN int pam_sm_acct_mgmt(pam_handle_t *, int, int, const char **)
{
    return PAM_SUCCESS;
}

} // extern "C"
