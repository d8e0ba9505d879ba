#pragma once

// Expressions of report texts and variables: fields, variables, operators and functions.

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace report {

// One node of a parsed expression.
struct ExprNode
{
    enum class Kind
    {
        Literal,
        Field,
        Name,
        Unary,
        Binary,
        Call,
        Aggregate
    };
    Kind kind = Kind::Literal;
    QVariant value; // Literal
    QString source; // Field: data source name (empty: any source)
    QString name;   // Field, Name, Call and Aggregate: field, name or function
    QString op;     // Unary, Binary: operator in lower case
    QString band;   // Aggregate: the data band it runs over (empty: the default band)
    std::vector<std::unique_ptr<ExprNode>> args;
};

// What an expression reads while it is evaluated. The report engine provides it.
class EvalContext
{
public:
    virtual ~EvalContext() = default;
    // A field of the named source, or of the current sources when source is empty.
    virtual QVariant fieldValue(const QString &source, const QString &field) = 0;
    // A bare name: a system variable, a report variable or a field.
    virtual QVariant nameValue(const QString &name) = 0;
    virtual QVariant aggregateValue(const ExprNode &node) = 0;
    virtual QDateTime now() = 0;
};

// A parsed expression. Copies share the parsed tree.
class Expression
{
public:
    Expression() = default;
    // Throws ReportError with the reason and the place when the text does not parse.
    static Expression parse(const QString &text);

    bool isEmpty() const { return !m_root; }
    QString text() const { return m_text; }
    QVariant evaluate(EvalContext &context) const;
    // Every SUM/COUNT/AVG/MIN/MAX call in the tree, outermost first.
    std::vector<const ExprNode *> aggregates() const;
    // True when the tree names one of the given system variables (for example TOTALPAGES).
    bool usesName(const QString &name) const;

    static QVariant evaluateNode(const ExprNode &node, EvalContext &context);

private:
    QString m_text;
    std::shared_ptr<const ExprNode> m_root;
};

// A memo text: literal pieces and [expressions].
class TextTemplate
{
public:
    struct Piece
    {
        QString literal;
        Expression expression; // empty for a literal piece
    };

    // Splits at '[' ... ']' pairs (brackets nest, quotes inside an expression are respected).
    // Throws ReportError when a bracket is not closed or an expression does not parse.
    static TextTemplate parse(const QString &text);
    // A text without expressions.
    static TextTemplate literal(const QString &text);

    const std::vector<Piece> &pieces() const { return m_pieces; }
    bool isConstant() const;

private:
    std::vector<Piece> m_pieces;
};

// Reads a report variable's value: an expression, except that a text in single quotes with a
// lone quote inside (as in 'O'Brien') is taken as the text between the outer quotes.
Expression parseVariableExpression(const QString &text);

bool isTruthy(const QVariant &value);

} // namespace report
