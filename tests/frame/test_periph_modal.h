#pragma once

// Helpers for driving modal dialogs offscreen: an action runs once the dialog is shown.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs action on the first visible modal dialog of the given class.
template <class Dialog> void whenShown(const std::function<void(Dialog *)> &action)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto *d = qobject_cast<Dialog *>(QApplication::activeModalWidget());
            d && d->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(d);
        }
    });
    timer->start();
}

// Answers the next message box with the given button; its text goes to *text.
inline void answerMessageBox(QString *text, QMessageBox::StandardButton button = QMessageBox::Ok)
{
    whenShown<QMessageBox>([text, button](QMessageBox *box) {
        if (text)
            *text = box->text();
        if (QAbstractButton *b = box->button(button))
            b->click();
        else
            box->accept();
    });
}
