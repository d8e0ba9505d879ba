#pragma once

// Where grids keep their layouts: under the key "GridSettings" of a settings root, one
// group per grid ("<window>.<grid>"), one value per column in display order.

#include <QString>
#include <QStringList>

class QSettings;

namespace data {

// One column of a saved layout.
struct GridColumnLayout
{
    QString field;
    int width = 0;
    bool visible = true;
    QString title;
    friend bool operator==(const GridColumnLayout &, const GridColumnLayout &) = default;
};

class IGridLayoutStore
{
public:
    virtual ~IGridLayoutStore() = default;
    // The columns in display order; empty when nothing is stored.
    virtual QList<GridColumnLayout> read(const QString &layoutName) const = 0;
    virtual void write(const QString &layoutName, const QList<GridColumnLayout> &columns) = 0;
    // Forgets every stored layout.
    virtual void clear() = 0;
};

// The store over QSettings: the program's registry root in the program, a temporary
// file in tests. Each column is one value "ColumnN" = "FIELD;;width;;visible;;title".
class SettingsGridLayoutStore : public IGridLayoutStore
{
public:
    explicit SettingsGridLayoutStore(QSettings *settings) : m_settings(settings) {}

    QList<GridColumnLayout> read(const QString &layoutName) const override;
    void write(const QString &layoutName, const QList<GridColumnLayout> &columns) override;
    void clear() override;

    static QString groupOf(const QString &layoutName);

private:
    QSettings *m_settings;
};

}  // namespace data
