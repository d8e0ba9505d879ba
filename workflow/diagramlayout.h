#pragma once

// The layout of the organisation diagram without widgets: boxes and their parent/child
// links, loops broken, a band (level) per generation and a slot (row) per box, with long
// rows of leaf boxes wrapped onto further bands.

#include <QList>
#include <QPair>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <vector>

namespace diagram {

// One input row: "id,caption,parent id,parent id,...". The caption may hold "||" between
// its two lines.
struct TRowSpec
{
    int ID = 0;
    QString Caption;
    QList<int> ParentIDs;
};

// Reads the comma-text rows; rows that are blank after trimming, and rows whose first item
// is not a whole number, are skipped; parent items that are not whole numbers are ignored.
QList<TRowSpec> ParseRows(const QStringList &rows);

// The row of one box as the diagram reads it: the id, the caption in double quotes (inner
// double quotes doubled) and the parent ids.
QString FormatRow(qint64 id, const QString &caption, const QList<qint64> &parentIds);

struct TLayoutNode
{
    int ID = 0;
    QList<int> Children; // indexes of the nodes this one points to
    QList<int> Parents;  // the first is the one the node is laid out under
    int Level = 0;       // band, from 1; 0 = not yet assigned
    int Row = 0;         // slot, from 1; 0 = not yet placed
    int HalfRow = 0;     // 1: half a slot to the right
};

class TDiagramLayout
{
public:
    static constexpr int LevelHeight = 90;
    static constexpr int SlotWidth = 110;
    static constexpr int MaxSlots = 7;

    // Adds a box; returns its index.
    int AddNode(int id);
    // The first box with that id; -1 when there is none.
    int FindNode(int id) const;
    // Links parent to child unless they are linked already; true when a link was added.
    bool AddLink(int parent, int child);
    void RemoveLink(int parent, int child);

    // Breaks every loop at a back edge (BrokenLinks), gives each box the band below its
    // lowest parent, chooses the parent each box is laid out under, and places every box.
    void Layout();

    const std::vector<TLayoutNode> &Nodes() const { return m_nodes; }
    int Count() const { return int(m_nodes.size()); }
    // The links removed to break loops: (parent index, child index), in the order found.
    const QList<QPair<int, int>> &BrokenLinks() const { return m_broken; }
    // The top-left corner of a placed box on the surface, with slots of slotWidth pixels.
    QPoint Position(int index, int slotWidth = SlotWidth) const;
    int MaxRow() const;

private:
    void BreakLoops();
    void BreakLoopsFrom(int node, std::vector<int> &state);
    void SetNodeLevel(int node, int level);
    void ShiftLevels(int node, int delta);
    void ChooseFirstParents();
    void LayoutNode(int node, int &row);
    bool Belongs(int node, int child) const;

    std::vector<TLayoutNode> m_nodes;
    QList<QPair<int, int>> m_broken;
};

} // namespace diagram
