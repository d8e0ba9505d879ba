/*
 * Wraps one dataset for data-aware controls. connectDataset relays the dataset's signals as this
 * source's own, but only while enabled, and registers an update handler that runs every pending
 * writer. setDataset swaps datasets by disconnecting the old one before connecting the new.
 * Controls call edit() when the user types. Editors holding unwritten values register a writer
 * with addPendingWriter and drop it by id.
 */
#include "platform/data/datasource.h"

#include "platform/net/transport.h"

namespace data {

DataSource::DataSource(QObject *parent) : QObject(parent) {}

DataSource::DataSource(net::Dataset *dataset, QObject *parent) : QObject(parent)
{
    setDataset(dataset);
}

DataSource::~DataSource()
{
    disconnectDataset();
}

void DataSource::setDataset(net::Dataset *dataset)
{
    if (m_dataset == dataset)
        return;
    // The old dataset's signals and handler must stop reaching this source before the new one is
    // hooked up.
    disconnectDataset();
    m_dataset = dataset;
    connectDataset();
    if (m_enabled)
        emit dataChanged();
}

void DataSource::connectDataset()
{
    if (!m_dataset)
        return;
    net::Dataset *ds = m_dataset;
    // The handler id is kept so disconnectDataset can remove it; zero means no handler is
    // registered.
    m_handlerId = ds->addUpdateHandler([this] { flushWriters(); });
    m_connections << connect(ds, &net::Dataset::stateChanged, this, [this](net::Dataset::State s) {
        if (m_enabled)
            emit stateChanged(s);
    });
    auto all = [this] {
        if (m_enabled)
            emit dataChanged();
    };
    m_connections << connect(ds, &net::Dataset::dataReset, this, all);
    m_connections << connect(ds, &net::Dataset::layoutChanged, this, all);
    m_connections << connect(ds, &net::Dataset::currentChanged, this, all);
    m_connections << connect(ds, &net::Dataset::rowRemoved, this, all);
    m_connections << connect(ds, &net::Dataset::rowInserted, this, all);
    m_connections << connect(ds, &net::Dataset::fieldChanged, this, [this](net::Field *f) {
        if (m_enabled)
            emit fieldChanged(f);
    });
    m_connections << connect(ds, &net::Dataset::rowChanged, this, [this](int pos) {
        // While a row is edited its values change one field at a time (fieldChanged);
        // the whole row changes only by a post, a cancel or a re-read, all in browse.
        if (m_enabled && m_dataset && pos == m_dataset->currentRow()
            && m_dataset->state() == net::Dataset::State::Browse)
            emit recordChanged();
    });
}

void DataSource::disconnectDataset()
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    // m_dataset is a QPointer, so a dataset already destroyed reads as null and the handler
    // removal is skipped.
    if (m_dataset && m_handlerId)
        m_dataset->removeUpdateHandler(m_handlerId);
    m_handlerId = 0;
}

void DataSource::setEnabled(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    // Nothing was relayed while disabled, so the state and a full reread are sent at once.
    if (on) {
        emit stateChanged(state());
        emit dataChanged();
    }
}

net::Dataset::State DataSource::state() const
{
    return m_dataset ? m_dataset->state() : net::Dataset::State::Inactive;
}

bool DataSource::canModify() const
{
    return m_dataset && m_dataset->isActive() && !m_dataset->isReadOnly();
}

bool DataSource::edit()
{
    if (!canModify())
        return false;
    const auto s = m_dataset->state();
    // An edit already under way counts as success, even with auto-edit off.
    if (s == net::Dataset::State::Edit || s == net::Dataset::State::Insert)
        return true;
    if (!m_autoEdit)
        return false;
    m_dataset->edit();
    return true;
}

int DataSource::addPendingWriter(std::function<void()> writer)
{
    // Ids start at 1 and only grow, so zero never names a writer and ids are never reused.
    const int id = m_nextWriter++;
    m_writers.append({id, std::move(writer)});
    return id;
}

void DataSource::removePendingWriter(int id)
{
    m_writers.removeIf([id](const auto &w) { return w.first == id; });
}

void DataSource::flushWriters()
{
    // Iterates over a copy, so a writer that adds or removes writers while running leaves this
    // loop intact; every writer present at the start runs once.
    const auto writers = m_writers;
    for (const auto &w : writers)
        w.second();
}

void DataSource::reportError(const QString &text)
{
    emit errorOccurred(text);
}

}  // namespace data
