#pragma once

// Pages a report: runs a layout over its data cursors and prints its bands into a document.

#include "platform/report/datacursor.h"
#include "platform/report/document.h"
#include "platform/report/layout.h"
#include "platform/report/report.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <functional>

namespace report {

// One run of `layout` (one or more passes when [TOTALPAGES] is used). `sources` are keyed by
// lower-case name, `sourceOrder` lists them in the order they were set. Throws ReportError
// naming the report and object.
Document paginate(const Layout &layout, const QHash<QString, DataCursor *> &sources,
                  const QStringList &sourceOrder, const QString &title, const QDateTime &now,
                  const std::function<void(BeforePrint &)> &beforePrint);

} // namespace report
