#pragma once

// Start-up and shut-down of the utility unit for one run of a program.

#include <QString>

namespace ucl {

// Creates the per-run temporary folder and switches the debug log on.
void UnitStartup(const QString &appName);

// Releases every file lock still held and removes the per-run temporary folder.
// Safe to call more than once.
void UnitShutdown();

// Runs UnitStartup on construction and UnitShutdown on destruction, so that every way out
// of main() (early ends and exceptions included) cleans up.
class UnitScope
{
public:
    explicit UnitScope(const QString &appName) { UnitStartup(appName); }
    ~UnitScope() { UnitShutdown(); }
    UnitScope(const UnitScope &) = delete;
    UnitScope &operator=(const UnitScope &) = delete;
};

} // namespace ucl
