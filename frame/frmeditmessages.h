#pragma once

// How the list windows and edit dialogs ask and tell the user: a small handler interface,
// message boxes in the program, a recording handler in tests.

#include <QString>

class QWidget;

class TFormMessages
{
public:
    virtual ~TFormMessages() = default;
    // A question with Yes and No; true for Yes.
    virtual bool confirm(QWidget *owner, const QString &caption, const QString &text) = 0;
    virtual void error(QWidget *owner, const QString &caption, const QString &text) = 0;
    virtual void warning(QWidget *owner, const QString &caption, const QString &text) = 0;
    // A note with an OK button; a handler without its own shows it as a warning.
    virtual void information(QWidget *owner, const QString &caption, const QString &text)
    {
        warning(owner, caption, text);
    }
    // A question with two answers and Cancel: 1 for the first (the Yes button, captioned
    // first), 2 for the second (the No button, captioned second), 0 for Cancel. A handler
    // without its own asks with a message box.
    virtual int choose(QWidget *owner, const QString &caption, const QString &text,
                       const QString &first, const QString &second);
};

// The handler in force: the one installed, else message boxes.
TFormMessages &formMessages();
// Installs a handler (not owned); nullptr goes back to message boxes.
void setFormMessages(TFormMessages *handler);
