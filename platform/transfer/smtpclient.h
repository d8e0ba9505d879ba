#pragma once

#include "platform/transfer/mailmessage.h"

#include <QObject>
#include <QString>

namespace transfer {

// Sends mail through an SMTP server (a relay), over libcurl. send() waits in
// a local event loop, so the windows stay alive; progress() reports the bytes
// sent, cancel() stops the transfer.
class SmtpClient : public QObject
{
    Q_OBJECT

public:
    enum class Tls
    {
        None,     // plain SMTP; credentials travel in the clear
        Optional, // STARTTLS when the server offers it
        Required, // STARTTLS or fail
        Implicit, // TLS from the first byte (smtps, port 465)
    };

    struct Settings
    {
        QString host;
        int port = 25;
        Tls tls = Tls::Required;
        QString caFile;        // extra CA certificates (PEM) to verify the server with
        QString user;          // empty: no authentication
        QString password;      // never logged
        int timeoutMs = 60000; // the whole exchange; 0: none
        QString clientName;    // the name sent in EHLO; empty: this host's name
    };

    explicit SmtpClient(Settings settings, QObject *parent = nullptr);
    ~SmtpClient() override;

    const Settings &settings() const { return m_settings; }

    // Composes and sends one mail to all of to, cc and bcc. Every recipient
    // must be accepted, or nothing is sent. Throws transfer::Error carrying
    // the server's reply, or transfer::Cancelled.
    void send(const MailMessage &message);
    // Sends an already composed MIME message to the envelope addresses.
    void sendRaw(const QString &sender, const QStringList &recipients, const QByteArray &mime);

public Q_SLOTS:
    void cancel();

Q_SIGNALS:
    void progress(qint64 sent, qint64 total);

private:
    Settings m_settings;
    class CurlTransfer *m_active = nullptr;
    bool m_cancelRequested = false;
};

} // namespace transfer
