#pragma once

// A row of buttons that moves through and edits the dataset of a data source.

#include "platform/data/datasource.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QToolButton;

namespace data {

class DBNavigator : public QWidget
{
    Q_OBJECT
public:
    enum Button {
        First = 0x1,
        Prior = 0x2,
        Next = 0x4,
        Last = 0x8,
        Insert = 0x10,
        Delete = 0x20,
        Edit = 0x40,
        Post = 0x80,
        Cancel = 0x100,
        Refresh = 0x200,
    };
    Q_DECLARE_FLAGS(Buttons, Button)

    explicit DBNavigator(QWidget *parent = nullptr);
    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }

    void setVisibleButtons(Buttons buttons);
    Buttons visibleButtons() const { return m_visible; }
    // The button's objectName is "btn" + its name ("btnFirst", ..., "btnRefresh").
    QToolButton *button(Button which) const;

    // Asked before a delete; no handler means no question.
    std::function<bool()> confirmDelete;

    // Runs the action of a button, as a click does; errors go to the source's report.
    void trigger(Button which);

public slots:
    void updateButtons();

signals:
    void buttonClicked(data::DBNavigator::Button which);

private:
    QPointer<DataSource> m_source;
    Buttons m_visible = Buttons(0x3ff) & ~Buttons(Edit);
    QList<QPair<Button, QToolButton *>> m_buttons;
    QList<QMetaObject::Connection> m_connections;
};

}  // namespace data

Q_DECLARE_OPERATORS_FOR_FLAGS(data::DBNavigator::Buttons)
