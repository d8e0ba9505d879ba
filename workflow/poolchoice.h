#pragma once

// Choosing the pool of a car: the distance of each pool of the network from the car, the
// order the pools are offered in, and which pools are connected to the partner system.

#include <QString>
#include <QVariant>

#include <optional>

namespace poolchoice {

// A place's coordinates in degrees; unknown when either is null (a ZIP that the ZIP table
// does not hold, a pool without coordinates) or when both are 0.
struct Place
{
    QVariant latitude;
    QVariant longitude;
    bool known() const;
};

// True for a pool connected to the partner system: its partner id is set and not 0.
bool IsPartnerPool(const QVariant &partnerPoolId);

// True for the pool that stands for the user's own network: its ID is the user's
// QV_Pool_ID (the pool the network settings name; 0 means none).
bool IsOwnPool(const QVariant &poolId, qint64 qvPoolId);

// Whole miles from the car to the pool, halves rounded to the even number; 0 for the
// network's own pool; no value when either place is unknown.
std::optional<int> Distance(const Place &car, const Place &pool, bool ownPool);

// What the list shows: the miles, or "?" when the distance is unknown.
QString DistanceText(const std::optional<int> &miles);

// The order of the list: the network's own pool first, then the nearest, unknown distances
// last (a pool as near as the own pool, 0 miles, still comes after it).
double SortKey(const std::optional<int> &miles, bool ownPool);

// The name written into the car's ENTERED_BY (20 characters at most).
QString EnteredBy(const QString &fullName);
constexpr int kEnteredByWidth = 20;

} // namespace poolchoice
