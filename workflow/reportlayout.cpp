/*
 * Reads and writes a grid's print layouts in the settings registry. Each layout is a set of named
 * values under the key KeyOf builds: the grid's own key for the default layout, and a sub-key
 * named after the layout for any other. List values are stored as comma text. Load falls back to
 * defaults value by value, Save writes every value, records the layout as LastReport and syncs,
 * and Delete removes a named layout's key.
 */
#include "workflow/reportlayout.h"

#include "frame/ucl/texts.h"

namespace {

const QString kReportColumns = QStringLiteral("ReportColumns");
const QString kLastReport = QStringLiteral("LastReport");
const QString kGeneral = QStringLiteral("GENERAL");
const QString kTitles = QStringLiteral("TITLES");
const QString kFooters = QStringLiteral("FOOTERS");
const QString kTitle = QStringLiteral("TITLE");
const QString kFooter = QStringLiteral("FOOTER");
const QString kShading = QStringLiteral("Shading");
const QString kLandScape = QStringLiteral("LandScape");
const QString kMagnification = QStringLiteral("Magnification");
const QString kCustomNames = QStringLiteral("CustomNames");
const QString kCustomWidths = QStringLiteral("CustomWidths");
const QString kCustomValues = QStringLiteral("CustomValues");

// A flag as the settings keep it: "1"/"0", also "true"/"false" as earlier versions wrote.
bool readBool(const settings::Registry &registry, const QString &key, const QString &name,
              bool defaultValue)
{
    const QVariant value = registry.readValue(key, name);
    // An unset name gives defaultValue. So does any text that, after trimming, is neither "true"
    // or "false" in any case nor "1" or "0".
    if (!value.isValid())
        return defaultValue;
    const QString text = value.toString().trimmed();
    if (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 || text == u"1")
        return true;
    if (text.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0 || text == u"0")
        return false;
    return defaultValue;
}

// Save writes flags as "1"/"0", which readBool reads back.
QString boolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Each list is kept as one comma-text string that ucl::FromCommaText splits back into its items.
QStringList readList(const settings::Registry &registry, const QString &key, const QString &name)
{
    return ucl::FromCommaText(registry.readString(key, name));
}

} // namespace

TReportLayouts::TReportLayouts(settings::Registry &registry, QString gridKey, QString defaultFooter)
    : m_registry(registry), m_gridKey(std::move(gridKey)), m_defaultFooter(std::move(defaultFooter))
{}

bool TReportLayouts::IsDefault(const QString &name)
{
    // An empty name and "Default" in any case (for example "default") both mean the default
    // layout, so both share the grid key.
    return name.isEmpty() || name.compare(DefaultName(), Qt::CaseInsensitive) == 0;
}

QString TReportLayouts::GridKeyPath() const
{
    // For example, grid key "Cars" gives "ReportColumns\Cars".
    return kReportColumns + u'\\' + m_gridKey;
}

QString TReportLayouts::KeyOf(const QString &name) const
{
    // With grid key "Cars", the name "Wide" gives "ReportColumns\Cars\Wide".
    return IsDefault(name) ? GridKeyPath() : GridKeyPath() + u'\\' + name;
}

QStringList TReportLayouts::Names() const
{
    // The saved layouts are the sub-keys of the grid key. The default layout's values sit on the
    // grid key itself, so it has no sub-key and is put first by name.
    QStringList names = m_registry.subKeys(GridKeyPath());
    names.prepend(DefaultName());
    return names;
}

QString TReportLayouts::LastReport() const
{
    return m_registry.readString(GridKeyPath(), kLastReport, DefaultName());
}

TReportLayout TReportLayouts::Load(const QString &name) const
{
    const QString key = KeyOf(name);
    TReportLayout layout;
    layout.Columns = readList(m_registry, key, kGeneral);
    layout.Titles = readList(m_registry, key, kTitles);
    layout.Footers = readList(m_registry, key, kFooters);
    // The title falls back to the grid key and the footer to the constructor's defaultFooter.
    layout.Title = m_registry.readString(key, kTitle, m_gridKey);
    layout.Footer = m_registry.readString(key, kFooter, m_defaultFooter);
    layout.Shading = readBool(m_registry, key, kShading, true);
    layout.LandScape = readBool(m_registry, key, kLandScape, false);
    bool ok = false;
    const double magnification =
        m_registry.readString(key, kMagnification, QStringLiteral("1")).trimmed().toDouble(&ok);
    // Text that does not parse, or a value of zero or less, becomes 1.0. For example, "0" or "abc"
    // gives 1.0, and " 1.5 " gives 1.5.
    layout.Magnification = ok && magnification > 0 ? magnification : 1.0;

    const QStringList names = readList(m_registry, key, kCustomNames);
    const QStringList widths = readList(m_registry, key, kCustomWidths);
    const QStringList values = readList(m_registry, key, kCustomValues);
    // The names list decides how many custom fields there are. A shorter widths or values list
    // yields empty strings through value(i), an unparsable width leaves the field's own default
    // Width, and extra widths or values are ignored.
    for (int i = 0; i < names.size(); ++i) {
        TCustomField field;
        field.Name = names.at(i);
        const double width = widths.value(i).toDouble(&ok);
        if (ok)
            field.Width = width;
        field.Value = values.value(i);
        layout.CustomFields.Add(field);
    }
    return layout;
}

void TReportLayouts::Save(const QString &name, const TReportLayout &layout)
{
    const QString key = KeyOf(name);
    QStringList names, widths, values;
    for (const TCustomField &field : layout.CustomFields) {
        names << field.Name;
        widths << QString::number(field.Width, 'g', 15);
        values << field.Value;
    }
    m_registry.writeValue(key, kGeneral, ucl::ToCommaText(layout.Columns));
    m_registry.writeValue(key, kTitles, ucl::ToCommaText(layout.Titles));
    m_registry.writeValue(key, kFooters, ucl::ToCommaText(layout.Footers));
    m_registry.writeValue(key, kTitle, layout.Title);
    m_registry.writeValue(key, kFooter, layout.Footer);
    m_registry.writeValue(key, kShading, boolText(layout.Shading));
    m_registry.writeValue(key, kLandScape, boolText(layout.LandScape));
    m_registry.writeValue(key, kMagnification, QString::number(layout.Magnification, 'g', 15));
    m_registry.writeValue(key, kCustomNames, ucl::ToCommaText(names));
    m_registry.writeValue(key, kCustomWidths, ucl::ToCommaText(widths));
    m_registry.writeValue(key, kCustomValues, ucl::ToCommaText(values));
    // An empty name is stored as "Default", so LastReport returns a real name after any save.
    m_registry.writeValue(GridKeyPath(), kLastReport, IsDefault(name) ? DefaultName() : name);
    m_registry.sync();
}

void TReportLayouts::Delete(const QString &name)
{
    // The default layout's key is the grid key, which is the parent of every named layout, so it
    // is never deleted.
    if (IsDefault(name))
        return;
    m_registry.deleteKey(KeyOf(name));
    m_registry.sync();
}
