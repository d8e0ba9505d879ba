/*
 * Supplies the default handler behind formMessages() and the base choose() dialog. formMessages()
 * returns the handler given to setFormMessages, else a function-local TBoxMessages that turns each
 * call into a QMessageBox whose parent comes from ucl::BoxOwner. choose() renames the Yes and No
 * buttons of a three-button question and maps the answer to 1, 2 or 0.
 */
#include "frame/frmeditmessages.h"

#include "frame/ucl/widgets.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace {

class TBoxMessages : public TFormMessages
{
public:
    bool confirm(QWidget *owner, const QString &caption, const QString &text) override
    {
        // No is the default button, so pressing Enter without choosing answers false.
        return QMessageBox::question(ucl::BoxOwner(owner), caption, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    }
    void error(QWidget *owner, const QString &caption, const QString &text) override
    {
        QMessageBox::critical(ucl::BoxOwner(owner), caption, text);
    }
    void warning(QWidget *owner, const QString &caption, const QString &text) override
    {
        QMessageBox::warning(ucl::BoxOwner(owner), caption, text);
    }
    void information(QWidget *owner, const QString &caption, const QString &text) override
    {
        QMessageBox::information(ucl::BoxOwner(owner), caption, text);
    }
};

// Not owned; null means the message boxes of TBoxMessages are used.
TFormMessages *g_handler = nullptr;

} // namespace

int TFormMessages::choose(QWidget *owner, const QString &caption, const QString &text,
                          const QString &first, const QString &second)
{
    QMessageBox box(QMessageBox::Question, caption, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, ucl::BoxOwner(owner));
    box.button(QMessageBox::Yes)->setText(first);
    box.button(QMessageBox::No)->setText(second);
    // Cancel is the default, so Enter, Escape or closing the box returns 0.
    box.setDefaultButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return 1;
    case QMessageBox::No:
        return 2;
    default:
        return 0;
    }
}

TFormMessages &formMessages()
{
    // Built on first use and kept for the program's life; an installed handler takes precedence
    // without destroying it.
    static TBoxMessages boxes;
    return g_handler ? *g_handler : boxes;
}

void setFormMessages(TFormMessages *handler)
{
    g_handler = handler;
}
