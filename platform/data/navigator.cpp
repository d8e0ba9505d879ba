/*
 * Builds a strip of tool buttons from the kButtons table, each of which calls trigger() with its
 * own id when clicked. updateButtons() enables each button from the bound dataset's state,
 * position and the source's canModify(); it runs on the source's state, data and record signals
 * and after every trigger().
 */
#include "platform/data/navigator.h"

#include "platform/net/transport.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace data {

namespace {

struct ButtonInfo
{
    DBNavigator::Button which;
    const char *name;
    const char *glyph;
    const char *hint;
};

// The table order is the order of the buttons left to right.
const ButtonInfo kButtons[] = {
    {DBNavigator::First, "btnFirst", "|<", "Move to first record"},
    {DBNavigator::Prior, "btnPrior", "<", "Move to prior record"},
    {DBNavigator::Next, "btnNext", ">", "Move to next record"},
    {DBNavigator::Last, "btnLast", ">|", "Move to last record"},
    {DBNavigator::Insert, "btnInsert", "+", "Insert new record"},
    {DBNavigator::Delete, "btnDelete", "-", "Delete current record"},
    {DBNavigator::Edit, "btnEdit", "^", "Edit current record"},
    {DBNavigator::Post, "btnPost", "\u2713", "Post changes of current record"},
    {DBNavigator::Cancel, "btnCancel", "\u2717", "Cancel changes made to current record"},
    {DBNavigator::Refresh, "btnRefresh", "\u21bb", "Refresh the contents of the dataset"},
};

}  // namespace

DBNavigator::DBNavigator(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (const ButtonInfo &info : kButtons) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(info.name));
        b->setText(QString::fromUtf8(info.glyph));
        b->setToolTip(QString::fromUtf8(info.hint));
        b->setAutoRaise(true);
        layout->addWidget(b);
        const Button which = info.which;
        connect(b, &QToolButton::clicked, this, [this, which] { trigger(which); });
        m_buttons.append({which, b});
    }
    layout->addStretch();
    // Applies the default visible set and, without a source, disables every button.
    setVisibleButtons(m_visible);
    updateButtons();
}

void DBNavigator::setDataSource(DataSource *source)
{
    // The old source's connections are dropped first, so only the new source updates the buttons;
    // a null source leaves them all disabled.
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (source) {
        m_connections << connect(source, &DataSource::stateChanged, this, &DBNavigator::updateButtons);
        m_connections << connect(source, &DataSource::dataChanged, this, &DBNavigator::updateButtons);
        m_connections << connect(source, &DataSource::recordChanged, this, &DBNavigator::updateButtons);
    }
    updateButtons();
}

void DBNavigator::setVisibleButtons(Buttons buttons)
{
    m_visible = buttons;
    for (const auto &[which, b] : m_buttons)
        b->setVisible(buttons.testFlag(which));
}

QToolButton *DBNavigator::button(Button which) const
{
    for (const auto &[w, b] : m_buttons)
        if (w == which)
            return b;
    return nullptr;
}

void DBNavigator::updateButtons()
{
    net::Dataset *ds = m_source ? m_source->dataset() : nullptr;
    const bool active = ds && ds->isActive();
    const auto state = active ? ds->state() : net::Dataset::State::Inactive;
    const bool browse = state == net::Dataset::State::Browse;
    const bool editing = state == net::Dataset::State::Edit || state == net::Dataset::State::Insert;
    const bool canModify = m_source && m_source->canModify();
    const bool empty = !active || ds->isEmpty();
    // Positions are 1-based: with recNo 1 of 5 First and Prior are off and Next and Last on; an
    // empty or closed dataset turns all four off.
    const bool atFirst = empty || ds->recNo() <= 1;
    const bool atLast = empty || ds->recNo() >= ds->recordCount();
    for (const auto &[which, b] : m_buttons) {
        bool on = false;
        switch (which) {
        case First:
        case Prior:
            on = active && !atFirst;
            break;
        case Next:
        case Last:
            on = active && !atLast;
            break;
        case Insert:
            // Insert depends only on the source allowing changes, not on the dataset's state.
            on = canModify;
            break;
        case Delete:
            on = canModify && !empty;
            break;
        case Edit:
            // Edit needs browse state so it is off while a record is already being edited or
            // inserted.
            on = canModify && browse && !empty;
            break;
        case Post:
        case Cancel:
            on = editing;
            break;
        case Refresh:
            on = active && browse;
            break;
        }
        b->setEnabled(on);
    }
}

void DBNavigator::trigger(Button which)
{
    net::Dataset *ds = m_source ? m_source->dataset() : nullptr;
    // With no dataset nothing runs and buttonClicked is not emitted.
    if (!ds)
        return;
    try {
        switch (which) {
        case First: ds->first(); break;
        case Prior: ds->prior(); break;
        case Next: ds->next(); break;
        case Last: ds->last(); break;
        case Insert: ds->insert(); break;
        case Delete:
            // A refused confirmation returns before the update and the signal.
            if (confirmDelete && !confirmDelete())
                return;
            ds->deleteRecord();
            break;
        case Edit: ds->edit(); break;
        case Post: ds->post(); break;
        case Cancel: ds->cancel(); break;
        case Refresh: ds->refresh(); break;
        }
    } catch (const net::Abort &) {
    } catch (const net::Error &e) {
        m_source->reportError(e.text());
    }
    // Runs after errors as well, so the buttons and the signal follow every attempted action.
    updateButtons();
    emit buttonClicked(which);
}

}  // namespace data
