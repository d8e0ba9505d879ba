#pragma once

// A footer row under a data grid: one text per column, drawn under that column and
// following the column's width, position and horizontal scroll.

#include <QHash>
#include <QString>
#include <QWidget>

namespace data {
class DBGrid;
}

class TGridFooter : public QWidget
{
    Q_OBJECT
public:
    explicit TGridFooter(data::DBGrid *grid, QWidget *parent = nullptr);

    // The text of the footer cell under the column of fieldName (right-aligned).
    void setCellText(const QString &fieldName, const QString &text);
    QString cellText(const QString &fieldName) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    data::DBGrid *m_grid;
    QHash<QString, QString> m_texts; // upper-case field name -> text
};
