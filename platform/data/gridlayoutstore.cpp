/*
 * Keeps grid column layouts in QSettings: each layout is a group under "GridSettings" holding a
 * "Count" and one "ColumnN" string per column, which write() builds and read() splits back into
 * GridColumnLayout values.
 */
#include "platform/data/gridlayoutstore.h"

#include <QSettings>

namespace data {

namespace {
const QString kDelimiter = QStringLiteral(";;");
}

QString SettingsGridLayoutStore::groupOf(const QString &layoutName)
{
    return QStringLiteral("GridSettings/") + layoutName;
}

QList<GridColumnLayout> SettingsGridLayoutStore::read(const QString &layoutName) const
{
    QList<GridColumnLayout> out;
    m_settings->beginGroup(groupOf(layoutName));
    // A layout never written has no Count, so the loop runs zero times and the result is empty.
    const int count = m_settings->value(QStringLiteral("Count"), 0).toInt();
    for (int i = 0; i < count; ++i) {
        const QStringList parts =
            m_settings->value(QStringLiteral("Column%1").arg(i)).toString().split(kDelimiter);
        // An entry with fewer than three parts or no field name is skipped; the later columns
        // still load.
        if (parts.size() < 3 || parts.at(0).isEmpty())
            continue;
        GridColumnLayout c;
        c.field = parts.at(0);
        c.width = parts.at(1).toInt();
        c.visible = parts.at(2) != u"0";
        // The title is everything after the third delimiter, joined back, so a title that itself
        // contains the delimiter comes back whole.
        c.title = parts.mid(3).join(kDelimiter);
        out.append(c);
    }
    m_settings->endGroup();
    return out;
}

void SettingsGridLayoutStore::write(const QString &layoutName, const QList<GridColumnLayout> &columns)
{
    // Removing the group first drops ColumnN values left over from a longer earlier layout.
    m_settings->remove(groupOf(layoutName));
    m_settings->beginGroup(groupOf(layoutName));
    m_settings->setValue(QStringLiteral("Count"), int(columns.size()));
    for (int i = 0; i < columns.size(); ++i) {
        const GridColumnLayout &c = columns.at(i);
        m_settings->setValue(QStringLiteral("Column%1").arg(i),
                             QStringList{c.field, QString::number(c.width),
                                         c.visible ? QStringLiteral("1") : QStringLiteral("0"), c.title}
                                 .join(kDelimiter));
    }
    m_settings->endGroup();
    m_settings->sync();
}

void SettingsGridLayoutStore::clear()
{
    m_settings->remove(QStringLiteral("GridSettings"));
    m_settings->sync();
}

}  // namespace data
