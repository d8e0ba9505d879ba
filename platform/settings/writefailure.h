#pragma once

// Settings that cannot be saved (a read-only settings folder, a full disk): every failure is
// logged, and the user is told once per run through the notice the program installs, not at
// every write. The program goes on with the settings it has in memory.

#include <QString>

#include <functional>

namespace settings {

// What the user is told, given the whole text. The program's is a message box; without one
// the failures are only logged.
using WriteFailureNotice = std::function<void(const QString &text)>;
void SetWriteFailureNotice(WriteFailureNotice notice);

// A settings file (or the registry's storage) could not be written. The first failure of
// the run reaches the notice; later ones are only logged.
void ReportWriteFailure(const QString &fileName, const QString &reason);

// Whether a failure was reported in this run; tests start afresh with ResetWriteFailures.
bool WriteFailureReported();
void ResetWriteFailures();

} // namespace settings
