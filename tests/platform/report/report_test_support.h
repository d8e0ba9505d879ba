#pragma once

// Shared helpers of the report engine tests: the GUI application, fixtures and golden files.

#include "platform/report/datacursor.h"
#include "platform/report/document.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace report::test {

QString sourceDir(); // tests/platform/report in the source tree
QString layoutPath(const QString &name);
QString readText(const QString &path);

// Compares `actual` with golden/<name>; FK_UPDATE_GOLDEN=1 rewrites the reference instead.
void expectGolden(const QString &name, const QString &actual);

// Texts (lines joined by blanks) of every text item of `object`, in page order.
QStringList textsOf(const Document &doc, const QString &object);
// The same, with the page number (1-based) of each.
QList<QPair<int, QString>> textsWithPages(const Document &doc, const QString &object);

// Twelve cars in three states with owners (one "O'Brien"), sale dates, amounts and fees.
std::unique_ptr<MemoryCursor> carsCursor();

} // namespace report::test
