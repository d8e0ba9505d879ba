/*
 * Draws a row of per-column texts under a data grid. Texts are stored by upper-case field name and
 * matched to the grid model's columns each time the footer paints. The constructor ties repainting
 * to the header's resizes, moves and geometry changes and to horizontal scrolling. Each paint
 * therefore recomputes cell positions from the header instead of storing them.
 */
#include "workflow/gridfooter.h"

#include "platform/data/dbgrid.h"
#include "platform/data/gridmodel.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

TGridFooter::TGridFooter(data::DBGrid *grid, QWidget *parent) : QWidget(parent), m_grid(grid)
{
    setObjectName(QStringLiteral("GridFooter"));
    QHeaderView *header = grid->horizontalHeader();
    const auto repaint = [this] { update(); };
    connect(header, &QHeaderView::sectionResized, this, repaint);
    connect(header, &QHeaderView::sectionMoved, this, repaint);
    connect(header, &QHeaderView::geometriesChanged, this, repaint);
    connect(grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaint);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TGridFooter::setCellText(const QString &fieldName, const QString &text)
{
    // Names are upper-cased both when stored and when looked up, so the field name's case does not
    // matter.
    m_texts.insert(fieldName.toUpper(), text);
    update();
}

QString TGridFooter::cellText(const QString &fieldName) const
{
    return m_texts.value(fieldName.toUpper());
}

QSize TGridFooter::sizeHint() const
{
    return {100, fontMetrics().height() + 6};
}

void TGridFooter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    const data::DatasetModel *model = m_grid->datasetModel();
    if (!model)
        return;
    QHeaderView *header = m_grid->horizontalHeader();
    // The cells start where the grid's cells start (after its row header and frame).
    const int left =
        m_grid->viewport()->mapTo(window(), QPoint(0, 0)).x() - mapTo(window(), QPoint(0, 0)).x();
    for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it) {
        const int column = model->columnOfField(it.key());
        // Texts for fields the model lacks, or whose column is hidden, are skipped rather than
        // drawn.
        if (column < 0 || header->isSectionHidden(column))
            continue;
        const int x = left + header->sectionViewportPosition(column);
        const QRect cell(x, 0, header->sectionSize(column), height());
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(cell.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(cell.adjusted(2, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter, it.value());
    }
}
