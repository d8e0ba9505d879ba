#include "workflow/diagramlayout.h"

#include "frame/ucl/texts.h"

#include <algorithm>

namespace diagram {

namespace {

// DFS colours of BreakLoops.
constexpr int kUnseen = 0;
constexpr int kOnPath = 1;
constexpr int kDone = 2;

} // namespace

QList<TRowSpec> ParseRows(const QStringList &rows)
{
    QList<TRowSpec> specs;
    for (const QString &row : rows) {
        if (row.trimmed().isEmpty())
            continue;
        const QStringList items = ucl::FromCommaText(row);
        bool ok = false;
        TRowSpec spec;
        spec.ID = items.value(0).trimmed().toInt(&ok);
        if (!ok)
            continue;
        spec.Caption = items.value(1);
        for (qsizetype i = 2; i < items.size(); ++i) {
            const int parent = items.at(i).trimmed().toInt(&ok);
            if (ok)
                spec.ParentIDs.append(parent);
        }
        specs.append(spec);
    }
    return specs;
}

QString FormatRow(qint64 id, const QString &caption, const QList<qint64> &parentIds)
{
    QString row = QString::number(id) + QLatin1String(",\"") +
                  QString(caption).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                  QLatin1Char('"');
    for (const qint64 parent : parentIds)
        row += QLatin1Char(',') + QString::number(parent);
    return row;
}

int TDiagramLayout::AddNode(int id)
{
    TLayoutNode node;
    node.ID = id;
    m_nodes.push_back(node);
    return int(m_nodes.size()) - 1;
}

int TDiagramLayout::FindNode(int id) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_nodes[i].ID == id)
            return i;
    return -1;
}

bool TDiagramLayout::AddLink(int parent, int child)
{
    if (m_nodes[parent].Children.contains(child))
        return false;
    m_nodes[parent].Children.append(child);
    m_nodes[child].Parents.append(parent);
    return true;
}

void TDiagramLayout::RemoveLink(int parent, int child)
{
    if (!m_nodes[parent].Children.removeOne(child))
        return;
    m_nodes[child].Parents.removeOne(parent);
}

void TDiagramLayout::Layout()
{
    BreakLoops();
    for (TLayoutNode &node : m_nodes) {
        node.Level = 0;
        node.Row = 0;
        node.HalfRow = 0;
    }
    for (int i = 0; i < Count(); ++i)
        if (m_nodes[i].Parents.isEmpty())
            SetNodeLevel(i, 1);
    // Each box one band below its lowest parent: repeated until nothing moves, which is the
    // longest path from a root (one pass misses a box whose parent moves after it).
    for (bool moved = true; moved;) {
        moved = false;
        for (TLayoutNode &node : m_nodes) {
            int highest = 0;
            for (const int p : node.Parents)
                highest = std::max(highest, m_nodes[p].Level);
            if (highest > 0 && node.Level < highest + 1) {
                node.Level = highest + 1;
                moved = true;
            }
        }
    }
    ChooseFirstParents();
    int row = 0;
    for (int i = 0; i < Count(); ++i) {
        if (!m_nodes[i].Parents.isEmpty())
            continue;
        ++row;
        LayoutNode(i, row);
    }
    // Every box of a loop-free graph is reached from a root through its first parents; a box
    // that still has no slot is placed after the last one rather than off the surface.
    for (int i = 0; i < Count(); ++i) {
        if (m_nodes[i].Row != 0)
            continue;
        ++row;
        LayoutNode(i, row);
    }
}

void TDiagramLayout::BreakLoops()
{
    std::vector<int> state(m_nodes.size(), kUnseen);
    // From the roots first, so that the link found closing a loop is the one that points
    // back up; a loop without a root is entered at its first box.
    for (int i = 0; i < Count(); ++i)
        if (m_nodes[i].Parents.isEmpty() && state[i] == kUnseen)
            BreakLoopsFrom(i, state);
    for (int i = 0; i < Count(); ++i)
        if (state[i] == kUnseen)
            BreakLoopsFrom(i, state);
}

void TDiagramLayout::BreakLoopsFrom(int node, std::vector<int> &state)
{
    state[node] = kOnPath;
    const QList<int> children = m_nodes[node].Children;
    for (const int child : children) {
        if (state[child] == kOnPath) {
            RemoveLink(node, child);
            m_broken.append({node, child});
        } else if (state[child] == kUnseen) {
            BreakLoopsFrom(child, state);
        }
    }
    state[node] = kDone;
}

void TDiagramLayout::SetNodeLevel(int node, int level)
{
    if (m_nodes[node].Level != 0)
        return;
    m_nodes[node].Level = level;
    const QList<int> children = m_nodes[node].Children;
    for (const int child : children)
        SetNodeLevel(child, level + 1);
}

void TDiagramLayout::ShiftLevels(int node, int delta)
{
    const QList<int> children = m_nodes[node].Children;
    for (const int child : children)
        if (m_nodes[child].Parents.value(0, -1) == node)
            ShiftLevels(child, delta);
    m_nodes[node].Level += delta;
}

void TDiagramLayout::ChooseFirstParents()
{
    for (TLayoutNode &node : m_nodes) {
        if (node.Parents.size() < 2 || m_nodes[node.Parents[0]].Level == node.Level - 1)
            continue;
        // The search goes on after a swap, so the last parent one band up ends up first.
        for (qsizetype j = 1; j < node.Parents.size(); ++j)
            if (m_nodes[node.Parents[j]].Level == node.Level - 1)
                node.Parents.swapItemsAt(0, j);
    }
}

bool TDiagramLayout::Belongs(int node, int child) const
{
    const TLayoutNode &c = m_nodes[child];
    return c.Level == m_nodes[node].Level + 1 && c.Row == 0 && c.Parents.value(0, -1) == node;
}

void TDiagramLayout::LayoutNode(int node, int &row)
{
    const int start = row;
    m_nodes[node].Row = row;
    bool placed = false;
    const QList<int> children = m_nodes[node].Children;
    for (const int child : children) {
        if (!Belongs(node, child) || m_nodes[child].Children.isEmpty())
            continue;
        if (placed)
            ++row;
        else
            placed = true;
        LayoutNode(child, row);
    }
    const int leaves = int(std::count_if(children.cbegin(), children.cend(),
                                         [&](int child) { return Belongs(node, child); }));
    if (leaves < 1 || row - start + 1 + leaves <= MaxSlots) {
        for (const int child : children) {
            if (!Belongs(node, child))
                continue;
            if (placed)
                ++row;
            else
                placed = true;
            LayoutNode(child, row);
        }
    } else {
        // More than a band's slots: the leaves wrap onto further bands, and the boxes with
        // children of their own move below the leaves.
        const int lines = (row - start + leaves) / MaxSlots;
        for (const int child : children) {
            const TLayoutNode &c = m_nodes[child];
            if (!c.Children.isEmpty() && c.Level == m_nodes[node].Level + 1 &&
                c.Parents.value(0, -1) == node)
                ShiftLevels(child, lines);
        }
        int line = 0;
        int k = 0;
        for (const int child : children) {
            if (!Belongs(node, child))
                continue;
            if (k >= MaxSlots) {
                ++line;
                // The last line starts after the slots of the boxes with children.
                k = lines > line ? 0 : row - start + 1;
            }
            if (line > 0)
                ShiftLevels(child, line);
            int slot = start + k;
            LayoutNode(child, slot);
            ++k;
        }
        row = start + MaxSlots - 1;
    }
    // Centred over the children laid out under it.
    int lowest = 0;
    int highest = 0;
    for (const int child : children) {
        const TLayoutNode &c = m_nodes[child];
        if (c.Parents.value(0, -1) != node || c.Row == 0)
            continue;
        lowest = lowest == 0 ? c.Row : std::min(lowest, c.Row);
        highest = std::max(highest, c.Row);
    }
    if (lowest > 0) {
        m_nodes[node].Row = (lowest + highest) / 2;
        m_nodes[node].HalfRow = (lowest + highest) % 2;
    }
}

QPoint TDiagramLayout::Position(int index, int slotWidth) const
{
    const TLayoutNode &node = m_nodes[index];
    return {(node.Row - 1) * slotWidth + (node.HalfRow * slotWidth) / 2, node.Level * LevelHeight};
}

int TDiagramLayout::MaxRow() const
{
    int m = 0;
    for (const TLayoutNode &node : m_nodes)
        m = std::max(m, node.Row);
    return m;
}

} // namespace diagram
