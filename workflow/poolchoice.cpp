/*
 * Works out what the pool chooser shows and how it sorts. It decides whether a car's or a pool's
 * coordinates can be used, which pool is the user's own and which are partner pools, and the
 * rounded great-circle miles between car and pool. Distance's result feeds both DistanceText and
 * SortKey.
 */
#include "workflow/poolchoice.h"

#include "frame/ucl/texts.h"

#include <cfenv>
#include <cmath>
#include <limits>

bool poolchoice::Place::known() const
{
    if (latitude.isNull() || longitude.isNull())
        return false;
    bool latOk = false;
    bool lonOk = false;
    const double lat = latitude.toDouble(&latOk);
    const double lon = longitude.toDouble(&lonOk);
    // Both values must parse as numbers, and the exact pair 0,0 still counts as unknown, so a
    // place stored with zero coordinates gets no distance.
    return latOk && lonOk && !(lat == 0.0 && lon == 0.0);
}

bool poolchoice::IsPartnerPool(const QVariant &partnerPoolId)
{
    return !partnerPoolId.isNull() && partnerPoolId.toLongLong() != 0;
}

bool poolchoice::IsOwnPool(const QVariant &poolId, qint64 qvPoolId)
{
    return qvPoolId != 0 && !poolId.isNull() && poolId.toLongLong() == qvPoolId;
}

std::optional<int> poolchoice::Distance(const Place &car, const Place &pool, bool ownPool)
{
    if (ownPool)
        return 0;
    if (!car.known() || !pool.known())
        return std::nullopt;
    const double miles = ucl::GreatCircleMiles(pool.latitude.toDouble(), pool.longitude.toDouble(),
                                               car.latitude.toDouble(), car.longitude.toDouble());
    // Halves go to the even number.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(miles);
    std::fesetround(mode);
    return int(rounded);
}

QString poolchoice::DistanceText(const std::optional<int> &miles)
{
    return miles ? QString::number(*miles) : QStringLiteral("?");
}

double poolchoice::SortKey(const std::optional<int> &miles, bool ownPool)
{
    if (ownPool)
        return -1.0;
    return miles ? double(*miles) : std::numeric_limits<double>::max();
}

QString poolchoice::EnteredBy(const QString &fullName)
{
    return fullName.left(kEnteredByWidth);
}
