#include "app/formorder.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <stdexcept>

namespace {

QHash<QString, FormFactory> &factories()
{
    static QHash<QString, FormFactory> map;
    return map;
}

} // namespace

void RegisterFormFactory(const QString &instanceName, FormFactory factory)
{
    const bool known =
        std::any_of(kAutoCreatedForms.cbegin(), kAutoCreatedForms.cend(), [&](const AutoForm &f) {
            return instanceName == QLatin1String(f.instanceName);
        });
    if (!known)
        throw std::invalid_argument("not an auto-created form: " + instanceName.toStdString());
    factories().insert(instanceName, std::move(factory));
}

void ClearFormFactories()
{
    factories().clear();
}

QList<QObject *> CreateAutoForms(QObject *owner)
{
    QList<QObject *> created;
    for (const AutoForm &form : kAutoCreatedForms) {
        const auto it = factories().constFind(QLatin1String(form.instanceName));
        if (it == factories().cend())
            continue;
        if (QObject *object = (*it)(owner)) {
            if (object->objectName().isEmpty())
                object->setObjectName(QLatin1String(form.instanceName));
            created << object;
        }
    }
    return created;
}
