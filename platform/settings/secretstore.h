#pragma once

// Secrets of the user kept in the desktop's secret store (the session's Secret Service,
// reached through its command-line tool secret-tool): never in a file of the program and
// never on a command line.

#include <QList>
#include <QPair>
#include <QString>

namespace settings {

class SecretStore
{
public:
    // Attribute names and values that identify one secret.
    using Attributes = QList<QPair<QString, QString>>;

    explicit SecretStore(QString program = QStringLiteral("secret-tool"));

    // The stored secret; empty when there is none or the store cannot be reached.
    QString lookup(const Attributes &attributes) const;
    // Stores the secret (replacing an earlier one) under a label the store shows; false
    // when the store cannot be reached or refused it.
    bool store(const QString &label, const Attributes &attributes, const QString &secret) const;

private:
    QString m_program;
};

} // namespace settings
