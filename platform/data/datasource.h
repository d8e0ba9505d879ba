#pragma once

// Binds a dataset to data-aware controls: relays its state, moves and changes while
// enabled, and collects the editors that must write their value before a post.

#include "platform/net/dataset.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

namespace data {

class DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr);
    explicit DataSource(net::Dataset *dataset, QObject *parent = nullptr);
    ~DataSource() override;

    void setDataset(net::Dataset *dataset);
    net::Dataset *dataset() const { return m_dataset.data(); }

    // A disabled source tells its controls nothing; enabling makes them read anew.
    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    // Typing into a bound control puts the dataset into edit state (on by default).
    void setAutoEdit(bool on) { m_autoEdit = on; }
    bool autoEdit() const { return m_autoEdit; }

    net::Dataset::State state() const;
    // True when controls may change the dataset: open, not read-only.
    bool canModify() const;

    // Puts the dataset into edit state when auto-edit allows; false when it cannot.
    bool edit();

    // Editors with a value not yet written (see Dataset::addUpdateHandler).
    int addPendingWriter(std::function<void()> writer);
    void removePendingWriter(int id);

    // Reports an error of an action started from a control (the window shows it).
    void reportError(const QString &text);

signals:
    void stateChanged(net::Dataset::State state);
    void dataChanged();                   // rows replaced or the cursor moved: reread all
    void fieldChanged(net::Field *field);  // one value of the current row changed
    void recordChanged();                 // the current row's values changed (post, cancel)
    void errorOccurred(const QString &text);

private:
    void connectDataset();
    void disconnectDataset();
    void flushWriters();

    QPointer<net::Dataset> m_dataset;
    bool m_enabled = true;
    bool m_autoEdit = true;
    int m_handlerId = 0;
    QList<QPair<int, std::function<void()>>> m_writers;
    int m_nextWriter = 1;
    QList<QMetaObject::Connection> m_connections;
};

}  // namespace data
