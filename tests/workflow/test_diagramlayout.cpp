// The organisation diagram without widgets: the band (level), slot (row) and half shift of
// every box for small graphs, loops broken at a back edge, the rows as the vendors window
// writes and the diagram reads them, and which links between entities are refused.

#include "workflow/diagramlayout.h"
#include "workflow/orgboxlinks.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <tuple>

using diagram::TDiagramLayout;

namespace {

// One box's expected place in the grid: level is its band from the top and row its slot. half is 1
// when the box is shifted by half a slot, as for the root over two leaves. The defaulted ==
// compares all three fields, and << makes gtest failure messages readable.
struct Place
{
    int level;
    int row;
    int half;
    friend bool operator==(const Place &, const Place &) = default;
    friend std::ostream &operator<<(std::ostream &os, const Place &p)
    {
        return os << "(level " << p.level << ", row " << p.row << ", half " << p.half << ")";
    }
};

// One graph to lay out. Each row is "id,\"caption\",parent,..." with zero or more parent ids.
struct LayoutCase
{
    const char *name;
    QStringList rows;
    std::map<int, Place> expected; // by box id
    int broken;                    // links left out to break loops
};

// gtest prints the case by name instead of dumping the struct's bytes.
void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << c.name;
}

// Builds the layout the way the rows are read. Every node is added first, so a parent listed after
// its child is still found. Links then go by node index, and a parent id that FindNode does not
// know (it returns a negative value) is dropped without a link.
TDiagramLayout laidOut(const QStringList &rows)
{
    TDiagramLayout layout;
    const QList<diagram::TRowSpec> specs = diagram::ParseRows(rows);
    for (const diagram::TRowSpec &spec : specs)
        layout.AddNode(spec.ID);
    // The spec index i is used as the child's node index, which holds because nodes were added in
    // the same order as specs.
    for (int i = 0; i < specs.size(); ++i)
        for (const int parent : specs[i].ParentIDs)
            if (const int p = layout.FindNode(parent); p >= 0)
                layout.AddLink(p, i);
    layout.Layout();
    return layout;
}

// A root plus count leaves with ids root+1 to root+count. For example, leavesUnder(1, 2) gives
// "1,\"Root\"", "2,\"Leaf\",1" and "3,\"Leaf\",1".
QStringList leavesUnder(int root, int count)
{
    QStringList rows{QStringLiteral("%1,\"Root\"").arg(root)};
    for (int i = 1; i <= count; ++i)
        rows << QStringLiteral("%1,\"Leaf\",%2").arg(root + i).arg(root);
    return rows;
}

class DiagramLayout : public testing::TestWithParam<LayoutCase>
{
};

TEST_P(DiagramLayout, PlacesEveryBox)
{
    const LayoutCase &c = GetParam();
    const TDiagramLayout layout = laidOut(c.rows);
    // Counts are asserted first, so a missing or extra box stops the test before expected.at() is
    // looked up by id.
    ASSERT_EQ(layout.Count(), int(c.expected.size()));
    for (int i = 0; i < layout.Count(); ++i) {
        const diagram::TLayoutNode &node = layout.Nodes()[i];
        SCOPED_TRACE(testing::Message() << "box " << node.ID);
        EXPECT_EQ((Place{node.Level, node.Row, node.HalfRow}), c.expected.at(node.ID));
        // Below the title box, never left of the surface.
        const QPoint at = layout.Position(i);
        EXPECT_GE(at.x(), 0);
        // LevelHeight is the minimum y, so no box lands in the title's band.
        EXPECT_GE(at.y(), TDiagramLayout::LevelHeight);
    }
    EXPECT_EQ(layout.BrokenLinks().size(), c.broken);
}

// Leaves 2 to 8 fill slots 1 to 7 of band 2, and root 1 sits centred over them at slot 4. Leaf 9
// is expected in band 3, slot 2. The next root, 10, starts at slot 8, after slot 7.
std::map<int, Place> eightLeaves()
{
    std::map<int, Place> m{{1, {1, 4, 0}}, {9, {3, 2, 0}}, {10, {1, 8, 0}}};
    for (int i = 2; i <= 8; ++i)
        m[i] = {2, i - 1, 0};
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Graphs, DiagramLayout,
    testing::Values(
        LayoutCase{"chain",
                   {"1,\"A\"", "2,\"B\",1", "3,\"C\",2"},
                   {{1, {1, 1, 0}}, {2, {2, 1, 0}}, {3, {3, 1, 0}}},
                   0},
        LayoutCase{"diamond",
                   {"1,\"A\"", "2,\"B\",1", "3,\"C\",1", "4,\"D\",2,3"},
                   {{1, {1, 1, 1}}, {2, {2, 1, 0}}, {3, {2, 2, 0}}, {4, {3, 1, 0}}},
                   0},
        // A parent that moves down after its child was looked at: one pass of the level
        // rule leaves C in B's band, unplaced and left of the surface.
        LayoutCase{"parent moved after its child",
                   {"3,\"C\",2", "2,\"B\",1,5", "1,\"A\"", "4,\"D\"", "5,\"E\",4"},
                   {{1, {1, 1, 0}}, {4, {1, 2, 0}}, {5, {2, 2, 0}}, {2, {3, 2, 0}}, {3, {4, 2, 0}}},
                   0},
        LayoutCase{"three leaves centre their root",
                   leavesUnder(1, 3),
                   {{1, {1, 2, 0}}, {2, {2, 1, 0}}, {3, {2, 2, 0}}, {4, {2, 3, 0}}},
                   0},
        LayoutCase{"two leaves shift their root by half a slot",
                   leavesUnder(1, 2),
                   {{1, {1, 1, 1}}, {2, {2, 1, 0}}, {3, {2, 2, 0}}},
                   0},
        LayoutCase{"eight leaves wrap, the next root starts after slot 7",
                   leavesUnder(1, 8) << QStringLiteral("10,\"Next\""), eightLeaves(), 0},
        LayoutCase{"loop below a root",
                   {"1,\"A\",3,2", "2,\"B\",1", "3,\"R\""},
                   {{3, {1, 1, 0}}, {1, {2, 1, 0}}, {2, {3, 1, 0}}},
                   1},
        LayoutCase{
            "loop without a root", {"1,\"A\",2", "2,\"B\",1"}, {{1, {1, 1, 0}}, {2, {2, 1, 0}}}, 1},
        LayoutCase{"reports to itself", {"1,\"A\",1"}, {{1, {1, 1, 0}}}, 1},
        LayoutCase{"unknown parent and blank rows",
                   {"1,\"A\",99", "  ", "2,\"B\",1"},
                   {{1, {1, 1, 0}}, {2, {2, 1, 0}}},
                   0}),
    [](const testing::TestParamInfo<LayoutCase> &info) {
        // gtest parameter names may hold only letters, digits and underscores, so every other
        // character becomes '_'.
        std::string name = info.param.name;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(DiagramLayout, LoopIsBrokenAtTheLinkThatPointsBackUp)
{
    // 3 is the root. 1 reports to 3 and to 2, while 2 reports to 1, which forms a loop between 1
    // and 2.
    const TDiagramLayout layout = laidOut({"1,\"A\",3,2", "2,\"B\",1", "3,\"R\""});
    ASSERT_EQ(layout.BrokenLinks().size(), 1);
    // Each broken link is a pair of node indices, and they are mapped back to box ids through
    // Nodes().
    const auto [parent, child] = layout.BrokenLinks().first();
    EXPECT_EQ(layout.Nodes()[parent].ID, 2);
    // The link from B (2) up to A (1) is the one left out. A stays under R in band 2 and B goes
    // below it in band 3.
    EXPECT_EQ(layout.Nodes()[child].ID, 1);
}

TEST(DiagramRows, WrittenAndReadBack)
{
    orgboxlinks::Entity office;
    office.id = 12;
    office.typeName = QStringLiteral("OFFICE");
    office.name = QStringLiteral("Main");
    office.hasLogin = true;
    office.parents = {7, 9};
    // With hasLogin set, the type is written between "**" markers. The parent ids follow in order
    // after the caption.
    EXPECT_EQ(orgboxlinks::DiagramRow(office), QStringLiteral("12,\"**OFFICE**||Main\",7,9"));

    // Quotes, commas and blanks in a name survive the comma text.
    orgboxlinks::Entity quoted;
    quoted.id = 5;
    quoted.typeName = QStringLiteral("ADJUSTER");
    quoted.name = QStringLiteral("Bob \"The Fixer\", Jr.");
    // The row written for a name with quotes, a comma and blanks must parse back into one spec
    // with its caption intact.
    const QList<diagram::TRowSpec> specs = diagram::ParseRows({orgboxlinks::DiagramRow(quoted)});
    ASSERT_EQ(specs.size(), 1);
    EXPECT_EQ(specs[0].ID, 5);
    EXPECT_EQ(specs[0].Caption, QStringLiteral("ADJUSTER||Bob \"The Fixer\", Jr."));
    // No parents were set, so the row ends after the caption and the parsed spec has no parent
    // ids.
    EXPECT_TRUE(specs[0].ParentIDs.isEmpty());
}

// One link request. An empty refusal means the link is allowed.
struct LinkCase
{
    const char *name;
    qint64 parent;
    qint64 child;
    QString refusal;
};

void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class LinkRules : public testing::TestWithParam<LinkCase>
{
};

// Region 1 manages office 2, office 2 manages adjuster 3; 4 stands alone.
TEST_P(LinkRules, RefusesSelfDuplicateAndLoop)
{
    const LinkCase &c = GetParam();
    // Each link is a {parent, child} pair: 1 over 2, and 2 over 3.
    const QList<orgboxlinks::Link> links{{1, 2}, {2, 3}};
    const QHash<qint64, QString> names{{1, QStringLiteral("Region")},
                                       {2, QStringLiteral("Office")},
                                       {3, QStringLiteral("Adjuster")},
                                       {4, QStringLiteral("Other")}};
    // The names fill in the refusal text. For example, parent 3 with child 1 is refused because 3
    // already reports to 1 through 2, and the text names the child first.
    EXPECT_EQ(orgboxlinks::LinkRefusal(links, c.parent, c.child, names), c.refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkRules,
    testing::Values(
        LinkCase{"allowed", 4, 3, QString()},
        LinkCase{"skipping a level is allowed", 1, 3, QString()},
        LinkCase{"self", 2, 2, QStringLiteral("An entity can not report to itself")},
        LinkCase{"duplicate", 1, 2, QStringLiteral("\"Office\" already reports to \"Region\"")},
        LinkCase{
            "direct loop", 2, 1,
            QStringLiteral("\"Region\" can not report to \"Office\", which already reports to it")},
        LinkCase{"loop through another", 3, 1,
                 QStringLiteral(
                     "\"Region\" can not report to \"Adjuster\", which already reports to it")}),
    [](const testing::TestParamInfo<LinkCase> &info) {
        // The name is made valid for gtest the same way as for the layout cases.
        std::string name = info.param.name;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

} // namespace
