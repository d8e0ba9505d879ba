#pragma once

// Turns the client's Oracle-dialect SQL into SQL that PostgreSQL with orafce runs.
//
// Only what PostgreSQL and orafce cannot take is rewritten; everything else, and every
// literal, passes through unchanged:
//   seq.NEXTVAL / seq.CURRVAL     nextval('mossbridge.seq') / currval('mossbridge.seq')
//                                 (a schema-qualified sequence keeps its schema)
//   bare sysdate                  oracle.sysdate()
//   (+) outer joins in WHERE      LEFT JOIN ... ON, for AND-ed conditions over plain FROM lists
//   query MINUS query             query EXCEPT query
//   SET (a, b) = (SELECT x, y FROM dual)
//                                 SET (a, b) = ROW(x, y), so that NULL takes the column's type
//   WHERE ... rownum = 1          LIMIT 1 (also rownum <= n, rownum < n)
//   ''  (Oracle's NULL)           "x = ''" becomes "x IS NULL", "x <> ''" "x IS NOT NULL";
//                                 elsewhere '' becomes NULL, except as an operand of ||,
//                                 where Oracle treats NULL as '' anyway
//   'DD-Mon-YYYY[ HH:MI[:SS]]'    typed as oracle.date where PostgreSQL has no type to give
//                                 it: in date arithmetic (next to + or -) and as an argument
//                                 of trunc, add_months, last_day, next_day, months_between.
//                                 Compared with a date column, inserted into one, or given
//                                 to To_Date, PostgreSQL and orafce read the text as it is.
//   decode(e, s1, r1, ..., d)     CASE e WHEN s1 THEN r1 ... ELSE d END when every search
//                                 value is a number or a non-empty text: only the branch
//                                 taken is evaluated, and the branches get a common type
//                                 (a number among integer literals); other decodes stay
//                                 orafce's, which match a NULL search value
//   FROM (SELECT ...)             FROM (SELECT ...) fk_sub1: a subquery in FROM gets an alias
//                                 when it has none
//   a || b || c                   NULLIF(concat(a, b, c), ''): a NULL part joins as empty
//                                 text and the whole is NULL only where nothing is joined, as
//                                 in Oracle (PostgreSQL's || is NULL when any part is); a
//                                 bare :param part is taken as text
//   begin ... end; / declare ...  DO $fk$ ... $fk$ (an anonymous PL/pgSQL block);
//                                 "begin transaction" / "begin work" stay transaction control
//   :name parameters              $1, $2, ... in order of first appearance; a name used
//                                 several times gets one number (names compare ignoring case)

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace dialect {

// SQL that cannot be rewritten; what() is a message for the client.
class RewriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Rewritten
{
    QString sql;
    // Parameter names in the order of their numbers: parameters[0] is $1. Names are as
    // first written, without the colon.
    QStringList parameters;
    // The text was a PL/SQL-style block, now an anonymous DO block.
    bool block = false;
};

// Throws RewriteError.
Rewritten rewrite(const QString &oracleSql);

} // namespace dialect
