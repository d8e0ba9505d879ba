#pragma once

// Points a mail component at the loopback SMTP peer of the tests (no TLS, a test sender),
// so that sends without the mail client's dialog go there.

#include "output/email.h"

inline void UseSmtpPeer(TEmail &email, int port)
{
    email.SetSettingsProvider([port] {
        mail::Client::Settings s = TEmail::DefaultSettings();
        s.smtp.host = QStringLiteral("127.0.0.1");
        s.smtp.port = port;
        s.smtp.tls = transfer::SmtpClient::Tls::None;
        s.smtp.timeoutMs = 30000;
        s.sender = QStringLiteral("reports@fendrake.test");
        return s;
    });
}
