// The condition language of ConditionalXml.h: each element name has a row
// that builds its expression.
#include "platform/jvrcommon/documents/ConditionalXml.h"

#include "xml/xmldef.h"

#include <algorithm>

namespace {

using Expression = std::shared_ptr<const ConditionalExpression>;

// Declared early because gates hold conditions of their own: MakeGate calls BuildAll, which calls
// Build, which reaches MakeGate again for a nested gate.
ConditionalExpressionList BuildAll(const XmlObject& parent);

// and, or, not: a gate over the children's results.
class Gate : public ConditionalExpression {
public:
    enum Kind { All, Any, NotAll };
    Gate(Kind kind, ConditionalExpressionList terms) : kind(kind), terms(std::move(terms)) {}

    // An empty list makes all_of true and any_of false, so without children an and holds, while an
    // or and a not fail.
    bool Evaluate(const XmlObject& data) const override {
        auto holds = [&](const Expression& term) { return term->Evaluate(data); };
        switch (kind) {
        case All: return std::all_of(terms.begin(), terms.end(), holds);
        case Any: return std::any_of(terms.begin(), terms.end(), holds);
        case NotAll: return !std::all_of(terms.begin(), terms.end(), holds);
        }
        return false;
    }

private:
    Kind kind;
    ConditionalExpressionList terms;
};

// equal, contains: a value of the data document against a text.
class Comparison : public ConditionalExpression {
public:
    enum Kind { Equal, Contains };
    // Keeps its own strings, so the expression does not need the condition element once it is
    // built.
    Comparison(Kind kind, const XmlObject& element)
        : kind(kind),
          path(element.GetAttributeValue(xmldef::option1, "")),
          text(element.GetAttributeValue(xmldef::option2, "")) {}

    bool Evaluate(const XmlObject& data) const override {
        std::string value = data.GetXpathValue(path, "");
        // Refusing an empty value first means an equal with an empty option2 never holds, and a
        // path that finds nothing does not pass a contains with an empty option2.
        if (value.empty())
            return false;
        return kind == Equal ? value == text : value.find(text) != std::string::npos;
    }

private:
    Kind kind;
    std::string path;
    std::string text;
};

// Build returns this for an unknown name instead of null, so Gate and AndExpression can call each
// term without a check.
class Never : public ConditionalExpression {
public:
    bool Evaluate(const XmlObject&) const override { return false; }
};

// The kind is a template argument so that each instance has the one-parameter signature a
// ConditionRow stores.
template <Gate::Kind kind>
Expression MakeGate(const XmlObject& element) {
    return std::make_shared<Gate>(kind, BuildAll(element));
}

template <Comparison::Kind kind>
Expression MakeComparison(const XmlObject& element) {
    return std::make_shared<Comparison>(kind, element);
}

struct ConditionRow {
    const char* const& tag;
    Expression (*build)(const XmlObject&);
};

const ConditionRow conditionRows[] = {
    {xmldef::and_x, &MakeGate<Gate::All>},
    {xmldef::or_x, &MakeGate<Gate::Any>},
    {xmldef::not_x, &MakeGate<Gate::NotAll>},
    {xmldef::equal, &MakeComparison<Comparison::Equal>},
    {xmldef::contains, &MakeComparison<Comparison::Contains>},
};

Expression Build(const XmlObject& element) {
    for (const ConditionRow& row : conditionRows)
        if (element.CompareTag(row.tag) == 0)
            return row.build(element);
    return std::make_shared<Never>();
}

// Takes direct children only, in document order; deeper ones belong to the gates built on the way.
ConditionalExpressionList BuildAll(const XmlObject& parent) {
    ConditionalExpressionList terms;
    for (const XmlObject* child = parent.BeginObjects(); child != parent.EndObjects(); ++child)
        terms.push_back(Build(*child));
    return terms;
}

}  // namespace

AndExpression::AndExpression(ConditionalExpressionList terms, const XmlObject& data)
    : terms(std::move(terms)), data(data) {}

bool AndExpression::Evaluate() const {
    return std::all_of(terms.begin(), terms.end(), [&](const Expression& term) { return term->Evaluate(data); });
}

// The tag of condition itself is not looked at: its children are joined as in an and.
AndExpression EvaluateConditionalXml(const XmlObject& condition, const XmlObject& data) {
    return AndExpression(BuildAll(condition), data);
}
