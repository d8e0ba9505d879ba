#pragma once

// The program's application object. An error that escapes an event handler is reported to
// the server (coded list 2301 with the error's text as the context) and shown in the
// standard error box; the program then goes on with the next event.

#include <QApplication>

#include <functional>

class TFendrakeApplication : public QApplication
{
    Q_OBJECT
public:
    TFendrakeApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
    // Message boxes are made wide enough for their captions (the window manager cuts a
    // caption wider than its box).
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Reports the error to the server when a data module exists, then shows it.
    void HandleException(const QString &text);

    // Runs the program (its start and message loop). An error that ends it is fatal: it is
    // written to the standard error output and shown in the error box, and the exit code
    // is 1.
    int RunGuarded(const std::function<int()> &run);

    // The error box; tests replace it.
    std::function<void(const QString &caption, const QString &text)> showError;
};
