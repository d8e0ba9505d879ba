#pragma once

// Ends the program cleanly when the desktop or a terminal asks it to (SIGTERM, SIGINT):
// every event loop is left, so that open dialogs close and the unit shut-down still runs.

#include <QObject>

class QSocketNotifier;

class TerminationHandler : public QObject
{
    Q_OBJECT
public:
    explicit TerminationHandler(QObject *parent = nullptr);
    ~TerminationHandler() override;

    // The signal that asked for the end, 0 when none did.
    int signal() const { return m_signal; }
    // The conventional exit code of a run ended by that signal (128 + signal).
    int exitCode() const { return m_signal ? 128 + m_signal : 0; }

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
    int m_signal = 0;
};
