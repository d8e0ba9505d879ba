/*
 * Keeps one lazily created application record and one user record for the whole process, and tells
 * whether the user's network is one of the program's own.
 */
#include "frame/appuser.h"

TqvApplication &qvApplication()
{
    static TqvApplication instance;
    return instance;
}

TqvUser &qvUser()
{
    static TqvUser instance;
    return instance;
}

bool TqvUser::InOwnNetwork() const
{
    static const QStringList own{QStringLiteral("TARN"), QStringLiteral("MOSB"),
                                 QStringLiteral("DEMO")};
    return own.contains(NetworkCode.trimmed().toUpper());
}
