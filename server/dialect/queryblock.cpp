/*
 * Parses the token list into a tree where each parenthesised group is one node, rewrites it, and
 * flattens it back into tokens. Three rewrites run this way: Oracle (+) outer-join conditions
 * become LEFT JOIN ... ON, one ROWNUM bound in WHERE becomes LIMIT, and "SET (..) = (SELECT ..
 * FROM dual)" becomes "ROW(..)". For the first two, rewriteLevels parses, then processLevel
 * handles every subquery before its own level. It then splits the level at set operators and
 * passes each SELECT segment to the rewrite function. Any form the code cannot rewrite throws
 * RewriteError, so no partly rewritten SQL is returned.
 */
#include "queryblock.h"

#include "rewriter.h"

#include <QSet>

#include <vector>

namespace dialect {

namespace {

// A token, or a parenthesised group of nodes.
struct Node
{
    // For a group this holds the "(" token, so flattening puts back the original bracket with its
    // leading whitespace.
    Token tok;               // the token; for a group its "("
    std::vector<Node> kids;  // content of a group
    Token close;             // the group's ")"
    bool group = false;

    // A marker is exactly the group "(+)": one plain "+" operator inside brackets.
    bool isMarker() const
    {
        return group && kids.size() == 1 && !kids[0].group && kids[0].tok.isOp(QLatin1String("+"));
    }
    // Both are false for groups, so a bracketed word never matches a keyword test.
    bool isWord(const char *w) const { return !group && tok.isWord(QLatin1String(w)); }
    bool isOp(const char *o) const { return !group && tok.isOp(QLatin1String(o)); }
};

using Nodes = std::vector<Node>;

// i is a cursor shared across recursive calls. A nested call returns at ")" without consuming it,
// and the caller checks and consumes it. Example: "a (b) c" gives [a, group(b), c]. A ")" at top
// level, or the end of the tokens inside a group, throws. Parsing stops before the End token,
// which callers append again.
Nodes parse(const Tokens &tokens, qsizetype &i, bool nested)
{
    Nodes out;
    while (i < tokens.size()) {
        const Token &t = tokens.at(i);
        if (t.kind == Token::End)
            break;
        if (t.isOp(QLatin1String(")"))) {
            if (nested)
                return out;
            throw RewriteError("Unbalanced parentheses in SQL text");
        }
        ++i;
        Node node;
        node.tok = t;
        if (t.isOp(QLatin1String("("))) {
            node.group = true;
            node.kids = parse(tokens, i, true);
            if (i >= tokens.size() || !tokens.at(i).isOp(QLatin1String(")")))
                throw RewriteError("Unbalanced parentheses in SQL text");
            node.close = tokens.at(i++);
        }
        out.push_back(std::move(node));
    }
    if (nested)
        throw RewriteError("Unbalanced parentheses in SQL text");
    return out;
}

// Inverse of parse. Tokens keep their lead, so unchanged parts come back with their original
// spacing.
void flatten(const Nodes &nodes, Tokens &out)
{
    for (const Node &n : nodes) {
        out.append(n.tok);
        if (n.group) {
            flatten(n.kids, out);
            out.append(n.close);
        }
    }
}

// Subqueries are skipped by the marker and ROWNUM searches because processLevel rewrites each one
// as a level of its own.
bool isSubquery(const Node &n)
{
    return n.group && !n.kids.empty() && (n.kids.front().isWord("select") || n.kids.front().isWord("with"));
}

// Markers in these nodes, looking into groups that are not subqueries.
bool containsMarker(const Nodes &nodes)
{
    for (const Node &n : nodes) {
        if (n.isMarker())
            return true;
        if (n.group && !isSubquery(n) && containsMarker(n.kids))
            return true;
    }
    return false;
}

// A synthetic word; multi-word text such as "LEFT JOIN" is emitted as a single token.
Node word(const QString &text, const QString &lead = QStringLiteral(" "))
{
    Node n;
    n.tok = Token{Token::Word, text, lead};
    return n;
}

void setLead(Nodes &nodes, const QString &lead)
{
    if (!nodes.empty())
        nodes.front().tok.lead = lead;
}

void append(Nodes &to, const Nodes &from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// Removes the markers of a condition and reports the aliases that qualify the marked
// columns and all aliases the condition names.
Nodes stripMarkers(const Nodes &nodes, QSet<QString> &marked, QSet<QString> &named)
{
    // marked and named are filled across the recursion into non-subquery groups. Example: "a.id =
    // b.aid(+)" returns "a.id = b.aid", with marked {b} and named {a, b}.
    Nodes out;
    for (size_t k = 0; k < nodes.size(); ++k) {
        const Node &n = nodes[k];
        if (n.isMarker()) {
            // Expect "alias . column" right before the marker.
            if (out.size() < 3 || out.back().group || out.back().tok.kind != Token::Word
                || !out[out.size() - 2].isOp(".") || out[out.size() - 3].group
                || (out[out.size() - 3].tok.kind != Token::Word && out[out.size() - 3].tok.kind != Token::QuotedName))
                throw RewriteError("Cannot rewrite the outer join: the column before (+) must be qualified "
                                   "with its table or alias");
            // The qualifier three nodes back ("b" in "b . aid (+)") names the outer-joined table;
            // it is lower-cased to match FromItem aliases.
            marked.insert(out[out.size() - 3].tok.text.toLower());
            continue;
        }
        // Any name followed by "." counts as a table qualifier, including the marked one. The
        // caller removes that one later.
        if (!n.group && (n.tok.kind == Token::Word || n.tok.kind == Token::QuotedName) && k + 1 < nodes.size()
            && nodes[k + 1].isOp("."))
            named.insert(n.tok.text.toLower());
        Node copy = n;
        if (n.group && !isSubquery(n))
            copy.kids = stripMarkers(n.kids, marked, named);
        out.push_back(std::move(copy));
    }
    return out;
}

struct FromItem
{
    Nodes nodes;
    QString alias;
};

// The alias is the last node, lower-cased: "orders o" gives "o" and "orders" gives "orders". An
// entry containing JOIN throws, because the rewrite only handles comma-separated FROM lists.
FromItem fromItem(const Nodes &nodes)
{
    if (nodes.empty())
        throw RewriteError("Cannot rewrite the outer join: empty entry in the FROM list");
    for (const Node &n : nodes) {
        if (n.isWord("join"))
            throw RewriteError("Cannot rewrite the outer join: (+) together with JOIN in one FROM clause");
    }
    FromItem item{nodes, {}};
    const Node &last = nodes.back();
    if (last.group || (last.tok.kind != Token::Word && last.tok.kind != Token::QuotedName))
        throw RewriteError("Cannot rewrite the outer join: a FROM entry needs a table name or alias");
    item.alias = last.tok.text.toLower();
    return item;
}

// Because groups are single nodes, these words end WHERE only at the current level, not inside
// brackets.
const char *const clauseEnds[] = {"group", "order", "having", "connect", "start", "for", "limit",
                                  "offset", "fetch", "returning", "window"};

bool endsWhere(const Node &n)
{
    if (n.isOp(";"))
        return true;
    for (const char *w : clauseEnds) {
        if (n.isWord(w))
            return true;
    }
    return false;
}

// Positions of FROM, WHERE and the end of the WHERE clause (seg.size() when missing).
void findClauses(const Nodes &seg, size_t &iFrom, size_t &iWhere, size_t &iEnd)
{
    // FROM is searched first, WHERE only after FROM, and the end only after WHERE. For "SELECT a
    // FROM t WHERE x = 1 ORDER BY a", this gives iFrom=2, iWhere=4, iEnd=8.
    iFrom = iWhere = iEnd = seg.size();
    for (size_t k = 0; k < seg.size(); ++k) {
        if (iFrom == seg.size() && seg[k].isWord("from"))
            iFrom = k;
        else if (iFrom != seg.size() && iWhere == seg.size() && seg[k].isWord("where"))
            iWhere = k;
        else if (iWhere != seg.size() && endsWhere(seg[k])) {
            iEnd = k;
            break;
        }
    }
}

// The WHERE conditions joined by AND at this level (the AND of BETWEEN excepted).
void splitConditions(const Nodes &seg, size_t iWhere, size_t iEnd, const char *what, std::vector<Nodes> &conditions,
                     std::vector<Node> &connectors)
{
    // A made-up AND goes first, so connectors[c] always pairs with conditions[c]. An empty WHERE
    // still yields one empty condition.
    connectors.push_back(word(QStringLiteral("AND")));
    Nodes current;
    bool between = false;
    for (size_t k = iWhere + 1; k < iEnd; ++k) {
        const Node &n = seg[k];
        if (n.isWord("or"))
            throw RewriteError(std::string("Cannot rewrite ") + what
                               + " in a WHERE clause that joins conditions with OR");
        // The AND that follows BETWEEN belongs to it. "x BETWEEN 1 AND 2 AND y = 3" splits into
        // two conditions, not three.
        if (n.isWord("between"))
            between = true;
        if (n.isWord("and")) {
            if (between) {
                between = false;
            } else {
                conditions.push_back(current);
                connectors.push_back(n);
                current.clear();
                continue;
            }
        }
        current.push_back(n);
    }
    conditions.push_back(current);
}

// The remaining WHERE conditions, with their own connectors; nothing when none remain.
void appendWhere(Nodes &out, const Node &whereWord, const std::vector<Nodes> &remaining,
                 const std::vector<Node> &remainingConnectors)
{
    // Only the connectors after the first remaining condition are emitted. Each connector's lead
    // becomes one blank, so conditions taken from the middle do not run together.
    if (remaining.empty())
        return;
    out.push_back(whereWord);
    for (size_t c = 0; c < remaining.size(); ++c) {
        if (c > 0) {
            Node connector = remainingConnectors[c];
            connector.tok.lead = QStringLiteral(" ");
            out.push_back(connector);
        }
        Nodes condition = remaining[c];
        setLead(condition, QStringLiteral(" "));
        append(out, condition);
    }
}

// One SELECT of a level (between set operators).
Nodes rewriteSelect(const Nodes &seg)
{
    if (!containsMarker(seg))
        return seg;
    size_t iFrom, iWhere, iEnd;
    findClauses(seg, iFrom, iWhere, iEnd);
    if (iFrom == seg.size() || iWhere == seg.size())
        throw RewriteError("Cannot rewrite the outer join: (+) is rewritten only in the WHERE clause of a query "
                           "with a FROM list");
    {
        // Only the parts before WHERE and after its end are checked, so a (+) in the select list
        // or ORDER BY is refused rather than left in place.
        Nodes outside(seg.begin(), seg.begin() + qsizetype(iWhere));
        outside.insert(outside.end(), seg.begin() + qsizetype(iEnd), seg.end());
        if (containsMarker(outside))
            throw RewriteError("Cannot rewrite the outer join: (+) outside the WHERE clause");
    }

    std::vector<FromItem> items;
    {
        Nodes current;
        // The FROM list is cut at top-level commas. Commas inside function calls or subqueries are
        // inside group nodes and do not split it.
        for (size_t k = iFrom + 1; k < iWhere; ++k) {
            if (seg[k].isOp(",")) {
                items.push_back(fromItem(current));
                current.clear();
            } else {
                current.push_back(seg[k]);
            }
        }
        items.push_back(fromItem(current));
    }

    std::vector<Nodes> conditions;
    std::vector<Node> connectors; // the AND before each condition (a made-up one before the first)
    splitConditions(seg, iWhere, iEnd, "(+)", conditions, connectors);

    QSet<QString> aliases;
    for (const FromItem &item : items) {
        // Aliases must be unique, because conditions are matched to FROM entries by alias alone.
        if (aliases.contains(item.alias))
            throw RewriteError("Cannot rewrite the outer join: the alias " + item.alias.toStdString()
                               + " occurs twice in the FROM list");
        aliases.insert(item.alias);
    }

    // Conditions by outer-joined alias, in their order; the rest stay in WHERE.
    QHash<QString, std::vector<Nodes>> on;
    QHash<QString, QSet<QString>> needs;
    std::vector<Nodes> remaining;
    std::vector<Node> remainingConnectors;
    for (size_t c = 0; c < conditions.size(); ++c) {
        const Nodes &condition = conditions[c];
        if (condition.empty())
            throw RewriteError("Cannot rewrite the outer join: empty condition in the WHERE clause");
        if (!containsMarker(condition)) {
            remaining.push_back(condition);
            remainingConnectors.push_back(connectors[c]);
            continue;
        }
        QSet<QString> marked, named;
        Nodes stripped = stripMarkers(condition, marked, named);
        // "a.x(+) = b.y(+)" marks two tables and is refused. Several markers on one table's
        // columns are allowed.
        if (marked.size() != 1)
            throw RewriteError("Cannot rewrite the outer join: one condition marks columns of two tables with (+)");
        const QString alias = *marked.begin();
        if (!aliases.contains(alias))
            throw RewriteError("Cannot rewrite the outer join: " + alias.toStdString()
                               + " is not a table of the FROM list");
        // needs[alias] holds the other FROM tables the condition names. The LEFT JOIN for alias
        // must come after all of them.
        named.remove(alias);
        for (const QString &other : std::as_const(named)) {
            if (aliases.contains(other))
                needs[alias].insert(other);
        }
        // Example: "FROM a, b WHERE a.id = b.aid(+) AND a.k = 1" gives on[b] = [a.id = b.aid] and
        // needs[b] = {a}. The condition "a.k = 1" stays in WHERE.
        on[alias].push_back(stripped);
    }

    // Inner tables first (cross-joined; their conditions stay in WHERE), then each outer
    // table once every table its conditions name is placed.
    Nodes from;
    QSet<QString> placed;
    for (const FromItem &item : items) {
        if (on.contains(item.alias))
            continue;
        Nodes entry = item.nodes;
        if (from.empty()) {
            setLead(entry, QStringLiteral(" "));
        } else {
            // The FROM entries without (+) conditions keep their FROM-list order and are joined
            // with CROSS JOIN, matching the comma's cross product.
            from.push_back(word(QStringLiteral("CROSS JOIN")));
            setLead(entry, QStringLiteral(" "));
        }
        append(from, entry);
        placed.insert(item.alias);
    }
    if (from.empty())
        throw RewriteError("Cannot rewrite the outer join: every table of the FROM list is outer-joined");
    std::vector<const FromItem *> pending;
    for (const FromItem &item : items) {
        if (on.contains(item.alias))
            pending.push_back(&item);
    }
    // Each pass places every pending table whose dependencies are already placed. A pass that
    // places nothing means the dependencies form a cycle, and the rewrite throws.
    while (!pending.empty()) {
        bool progress = false;
        for (auto it = pending.begin(); it != pending.end();) {
            const FromItem &item = **it;
            const QSet<QString> &deps = needs[item.alias];
            bool ready = true;
            for (const QString &d : deps)
                ready = ready && placed.contains(d);
            if (!ready) {
                ++it;
                continue;
            }
            from.push_back(word(QStringLiteral("LEFT JOIN")));
            Nodes entry = item.nodes;
            setLead(entry, QStringLiteral(" "));
            append(from, entry);
            from.push_back(word(QStringLiteral("ON")));
            bool first = true;
            // Several (+) conditions on one table are joined with AND inside its single ON.
            for (Nodes condition : on[item.alias]) {
                if (!first)
                    from.push_back(word(QStringLiteral("AND")));
                first = false;
                setLead(condition, QStringLiteral(" "));
                append(from, condition);
            }
            placed.insert(item.alias);
            it = pending.erase(it);
            progress = true;
        }
        if (!progress)
            throw RewriteError("Cannot rewrite the outer join: the (+) conditions depend on each other in a circle");
    }

    // The result is the tokens up to and including FROM, the new join list, the remaining WHERE,
    // then the rest of the SELECT. With the example above this gives "FROM a LEFT JOIN b ON a.id =
    // b.aid WHERE a.k = 1".
    Nodes out(seg.begin(), seg.begin() + qsizetype(iFrom) + 1);
    append(out, from);
    appendWhere(out, seg[iWhere], remaining, remainingConnectors);
    Nodes rest(seg.begin() + qsizetype(iEnd), seg.end());
    // After WHERE is dropped or shortened, the following clause may have no blank of its own, so
    // one is added.
    if (!rest.empty() && rest.front().tok.lead.isEmpty())
        rest.front().tok.lead = QStringLiteral(" ");
    append(out, rest);
    return out;
}

bool mentionsRownum(const Nodes &nodes)
{
    for (const Node &n : nodes) {
        if (n.isWord("rownum"))
            return true;
        if (n.group && !isSubquery(n) && mentionsRownum(n.kids))
            return true;
    }
    return false;
}

// One SELECT whose WHERE limits ROWNUM: the condition becomes a LIMIT.
Nodes limitSelect(const Nodes &seg)
{
    // Segments that do not mention ROWNUM at this level are returned unchanged.
    if (!mentionsRownum(seg))
        return seg;
    size_t iFrom, iWhere, iEnd;
    findClauses(seg, iFrom, iWhere, iEnd);
    if (iWhere == seg.size())
        throw RewriteError("Cannot rewrite ROWNUM: it is rewritten only as a condition of a query's WHERE clause");
    // A LIMIT or FETCH anywhere in the segment is refused, so the segment never ends up with two
    // limits.
    for (const Node &n : seg) {
        if (n.isWord("limit") || n.isWord("fetch"))
            throw RewriteError("Cannot rewrite ROWNUM: the query already has a row limit");
    }
    {
        Nodes outside(seg.begin(), seg.begin() + qsizetype(iWhere));
        outside.insert(outside.end(), seg.begin() + qsizetype(iEnd), seg.end());
        if (mentionsRownum(outside))
            throw RewriteError("Cannot rewrite ROWNUM outside the WHERE clause");
    }
    std::vector<Nodes> conditions;
    std::vector<Node> connectors;
    splitConditions(seg, iWhere, iEnd, "ROWNUM", conditions, connectors);
    std::vector<Nodes> remaining;
    std::vector<Node> remainingConnectors;
    qlonglong limit = -1;
    for (size_t c = 0; c < conditions.size(); ++c) {
        const Nodes &condition = conditions[c];
        if (!mentionsRownum(condition)) {
            remaining.push_back(condition);
            remainingConnectors.push_back(connectors[c]);
            continue;
        }
        bool ok = false;
        // Only the exact three-node form "rownum <op> number" is accepted. "5 > rownum" and
        // "rownum <= :n" leave ok false and throw. A second ROWNUM condition throws because limit
        // is already set.
        const qlonglong n = condition.size() == 3 && condition[0].isWord("rownum") && !condition[2].group
                                    && condition[2].tok.kind == Token::Number
                                ? condition[2].tok.text.toLongLong(&ok)
                                : 0;
        if (!ok || limit >= 0)
            throw RewriteError("Cannot rewrite ROWNUM: only one condition \"rownum = 1\", \"rownum <= n\" or "
                               "\"rownum < n\" is rewritten");
        // "rownum = 1" gives 1, "rownum <= 10" gives 10, and "rownum < 6" gives 5; "rownum < 0"
        // gives 0. Any other "=" value, such as "rownum = 2", throws.
        if (condition[1].isOp("=") && n == 1)
            limit = 1;
        else if (condition[1].isOp("<="))
            limit = n;
        else if (condition[1].isOp("<"))
            limit = n > 0 ? n - 1 : 0;
        else
            throw RewriteError("Cannot rewrite ROWNUM: only one condition \"rownum = 1\", \"rownum <= n\" or "
                               "\"rownum < n\" is rewritten");
    }
    Nodes out(seg.begin(), seg.begin() + qsizetype(iWhere));
    appendWhere(out, seg[iWhere], remaining, remainingConnectors);
    Nodes rest(seg.begin() + qsizetype(iEnd), seg.end());
    if (!rest.empty() && rest.front().tok.lead.isEmpty())
        rest.front().tok.lead = QStringLiteral(" ");
    append(out, rest);
    const bool semicolon = !out.empty() && out.back().isOp(";");
    // The LIMIT goes at the end of the segment, after ORDER BY, but before a trailing ";". When
    // ROWNUM was the only condition, appendWhere has dropped WHERE entirely.
    out.insert(semicolon ? out.end() - 1 : out.end(), word(QStringLiteral("LIMIT ") + QString::number(limit)));
    return out;
}

using SegmentRewrite = Nodes (*)(const Nodes &);
using Detector = bool (*)(const Nodes &);

// Declared ahead because processNested and processLevel call each other.
void processLevel(Nodes &level, SegmentRewrite rewriteSegment, Detector detect);

// Finds subqueries inside groups that are not subqueries themselves.
void processNested(Nodes &nodes, SegmentRewrite rewriteSegment, Detector detect)
{
    // Groups that are subqueries start a new level. Other groups, such as function arguments or IN
    // lists, are searched for subqueries further down.
    for (Node &n : nodes) {
        if (!n.group)
            continue;
        if (isSubquery(n))
            processLevel(n.kids, rewriteSegment, detect);
        else
            processNested(n.kids, rewriteSegment, detect);
    }
}

// Inner levels are rewritten first. The detector skips subqueries, so it only asks whether this
// level itself needs work.
void processLevel(Nodes &level, SegmentRewrite rewriteSegment, Detector detect)
{
    processNested(level, rewriteSegment, detect);
    if (!detect(level))
        return;
    Nodes out, segment;
    for (const Node &n : level) {
        // "SELECT .. UNION SELECT .." is rewritten as separate segments, and the set-operator word
        // is copied between them.
        if (n.isWord("union") || n.isWord("intersect") || n.isWord("except") || n.isWord("minus")) {
            append(out, rewriteSegment(segment));
            segment.clear();
            out.push_back(n);
            continue;
        }
        segment.push_back(n);
    }
    append(out, rewriteSegment(segment));
    level = std::move(out);
}

Tokens rewriteLevels(const Tokens &tokens, SegmentRewrite rewriteSegment, Detector detect)
{
    qsizetype i = 0;
    Nodes level = parse(tokens, i, false);
    processLevel(level, rewriteSegment, detect);
    Tokens out;
    flatten(level, out);
    // parse stopped before the End token, so it is added back here to keep the trailing
    // whitespace.
    out.append(tokens.back()); // the End token with the trailing whitespace
    return out;
}

} // namespace

// A flat scan for "(", "+", ")" in a row, which lets statements without markers skip parsing.
bool hasOuterJoinMarker(const Tokens &tokens)
{
    for (qsizetype i = 0; i + 2 < tokens.size(); ++i) {
        if (tokens[i].isOp(QLatin1String("(")) && tokens[i + 1].isOp(QLatin1String("+"))
            && tokens[i + 2].isOp(QLatin1String(")")))
            return true;
    }
    return false;
}

namespace {

// Groups are handled before this level, so nested SET lists are rewritten too.
void rowAssignments(Nodes &nodes)
{
    for (Node &n : nodes) {
        if (n.group)
            rowAssignments(n.kids);
    }
    for (size_t k = 0; k + 3 < nodes.size(); ++k) {
        // Only the shape "SET (cols) = (SELECT ...)" is considered.
        if (!nodes[k].isWord("set") || !nodes[k + 1].group || !nodes[k + 2].isOp("=") || !isSubquery(nodes[k + 3]))
            continue;
        Nodes &values = nodes[k + 3].kids;
        const size_t n = values.size();
        // At least four nodes are needed: SELECT, one value, FROM, DUAL.
        if (n < 4 || !values[0].isWord("select") || !values[n - 2].isWord("from") || !values[n - 1].isWord("dual"))
            continue;
        // FROM, WHERE or DISTINCT among the values means a real query, which is left alone.
        bool plain = true; // one FROM, and nothing else that would make it a real query
        for (size_t i = 1; i + 2 < n; ++i) {
            if (values[i].isWord("from") || values[i].isWord("where") || values[i].isWord("distinct"))
                plain = false;
        }
        if (!plain)
            continue;
        // Example: "(SELECT x, y FROM dual)" keeps only "x, y". The first value loses its lead so
        // it sits directly after "(".
        Nodes inner(values.begin() + 1, values.end() - 2);
        setLead(inner, QString());
        values = std::move(inner);
        // ROW takes the group's lead (a blank if it had none), and the group's lead is cleared so
        // the text reads "ROW(x, y)".
        Node row = word(QStringLiteral("ROW"), nodes[k + 3].tok.lead.isEmpty() ? QStringLiteral(" ") : nodes[k + 3].tok.lead);
        nodes[k + 3].tok.lead.clear();
        nodes.insert(nodes.begin() + qsizetype(k) + 3, row);
    }
}

} // namespace

Tokens rewriteRowAssignments(const Tokens &tokens)
{
    // Without any "dual" word the pattern cannot occur, so the tokens are returned without
    // parsing.
    bool any = false;
    for (const Token &t : tokens)
        any = any || t.isWord(QLatin1String("dual"));
    if (!any)
        return tokens;
    qsizetype i = 0;
    Nodes level = parse(tokens, i, false);
    rowAssignments(level);
    Tokens out;
    flatten(level, out);
    out.append(tokens.back());
    return out;
}

Tokens rewriteOuterJoins(const Tokens &tokens)
{
    if (!hasOuterJoinMarker(tokens))
        return tokens;
    return rewriteLevels(tokens, rewriteSelect, containsMarker);
}

Tokens rewriteRownum(const Tokens &tokens)
{
    // Statements without a ROWNUM word skip parsing entirely.
    bool any = false;
    for (const Token &t : tokens)
        any = any || t.isWord(QLatin1String("rownum"));
    if (!any)
        return tokens;
    return rewriteLevels(tokens, limitSelect, mentionsRownum);
}

} // namespace dialect
