#pragma once

// What the workflow's dialog tests share: a modal dialog run with a script that acts once
// it shows (a dialog still open after 20 s is closed, so a test never hangs), the texts of
// one column of a dataset, the first value a query gives, and a network's id by its code.

#include "../frame/test_periph_modal.h"

#include "harness/harness.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"

#include <QDialog>
#include <QStringList>

#include <functional>

template <class Dialog, class Run>
auto RunWithScript(Dialog &dialog, std::function<void()> script, Run run)
{
    whenShown<Dialog>([script = std::move(script)](Dialog *) { script(); });
    QTimer::singleShot(20000, &dialog, [&dialog] {
        if (dialog.isVisible())
            dialog.done(QDialog::Rejected);
    });
    return run();
}

inline QStringList ColumnTexts(const net::Dataset &ds, const char *name)
{
    QStringList out;
    const int index = ds.fieldByName(QString::fromLatin1(name)).index();
    for (int row = 0; row < ds.recordCount(); ++row)
        out << ds.rowValue(row, index).toString();
    return out;
}

// The first column of the first row (as the fixture's superuser); empty when no row.
inline QString FirstValue(fk::test::Harness &harness, const QString &sql,
                          const QStringList &params = {})
{
    return harness.query(sql, params).value(0).value(0);
}

inline qint64 NetworkId(fk::test::Harness &harness, const char *code)
{
    return FirstValue(harness,
                      QStringLiteral("select id from mossbridge.nw_network where code = $1"),
                      {QString::fromLatin1(code)})
        .toLongLong();
}
