#pragma once

// The self-update and file synchronisation seen from outside: busy from an accepted order
// until it has ended, and a signal when it ends, so that whoever waits for it (the login)
// continues in a slot instead of waiting in a loop of its own.

#include <QObject>
#include <QString>

class TUpdateService : public QObject
{
    Q_OBJECT
public:
    explicit TUpdateService(QObject *parent = nullptr);

    // An order has been accepted and is running (also sets the process's update-busy flag).
    bool isBusy() const { return m_busy; }
    void begin();
    // The order has ended: done (nothing to do, installed, restarting) or failed (the
    // text the user was shown). Ending an order that is not running does nothing.
    void finish();
    void fail(const QString &text);

    // The text of the last failure; empty when the last order did not fail.
    QString lastError() const { return m_lastError; }

signals:
    void finished();
    void failed(const QString &text);
    // After finished or failed.
    void ended();

private:
    void end();

    bool m_busy = false;
    QString m_lastError;
};
