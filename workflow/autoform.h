#pragma once

// The workflow's auto-created dialogs: each a top-level window whose owner (not a widget)
// only decides its lifetime, and whose instance its accessor returns once it exists.

#include <QObject>
#include <QPointer>

template <class Form> QPointer<Form> &AutoFormInstance()
{
    static QPointer<Form> instance;
    return instance;
}

template <class Form> Form *CreateOwnedForm(QObject *owner)
{
    auto *form = new Form;
    AutoFormInstance<Form>() = form;
    if (owner)
        QObject::connect(owner, &QObject::destroyed, form, [form] { delete form; });
    return form;
}
