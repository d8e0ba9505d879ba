#pragma once

#include <QString>

// Writes a small fillable form: text fields OWNER_NAME, VIN and CONTROL_NO,
// a text field "address" under a parent field "owner" (owner.address), a
// check box PAID whose "on" state is named /On, and a push button PRINT.
void writeTestForm(const QString &path);
