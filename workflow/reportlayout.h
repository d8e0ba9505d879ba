#pragma once

// The print layouts ("reports") of a grid kept in the registry for the column chooser:
// root\ReportColumns\<grid key> holds the default layout and "LastReport", each named
// layout is a sub-key of it.

#include "frame/customfields.h"
#include "platform/settings/registry.h"

#include <QString>
#include <QStringList>

// One layout: the chosen columns in print order, the title and footer with their choices,
// shading, orientation, magnification and the custom columns.
struct TReportLayout
{
    QStringList Columns;
    QStringList Titles;
    QStringList Footers;
    QString Title;
    QString Footer;
    bool Shading = true;
    bool LandScape = false;
    double Magnification = 1.0;
    TCustomFields CustomFields;
};

class TReportLayouts
{
public:
    // The layouts of the grid gridKey below the registry's root; defaultFooter is the footer
    // of a layout that names none (the title defaults to the grid key).
    TReportLayouts(settings::Registry &registry, QString gridKey, QString defaultFooter);

    static QString DefaultName() { return QStringLiteral("Default"); }
    static bool IsDefault(const QString &name);

    // "Default" first, then the names of the saved layouts.
    QStringList Names() const;
    // The layout used last; "Default" when none was.
    QString LastReport() const;
    // The layout of that name; missing values (or a missing layout) take their defaults.
    TReportLayout Load(const QString &name) const;
    // Writes every value of the layout and makes it the last one used.
    void Save(const QString &name, const TReportLayout &layout);
    // Removes a named layout with its values; the default layout is never removed.
    void Delete(const QString &name);

    // The key of a layout below the registry's root: the grid's key for "Default" or an
    // empty name, a sub-key of it for any other.
    QString KeyOf(const QString &name) const;
    QString GridKeyPath() const;

private:
    settings::Registry &m_registry;
    QString m_gridKey;
    QString m_defaultFooter;
};
