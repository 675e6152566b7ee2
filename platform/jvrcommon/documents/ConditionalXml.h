// Conditions written in XML and evaluated against a data document (the
// supported-systems file tests the machine's SMBIOS document and system
// summary this way).
//
// The language. A `conditionTest` element holds when every one of its child
// conditions holds (one without children always holds). Conditions:
//   <and> ... </and>        every child holds (none: true)
//   <or> ... </or>          at least one child holds (none: false)
//   <not> ... </not>        the children, read as an `and`, do not hold
//   <equal option1='PATH' option2='TEXT'/>
//                           the value at PATH in the data document is not
//                           empty and equals TEXT, byte for byte
//   <contains option1='PATH' option2='TEXT'/>
//                           the value at PATH is not empty and holds TEXT
//                           (an empty TEXT is in every value), byte for byte
// PATH is a path of XmlObject::GetXpathValue from the data document's root,
// such as "structure/structure[@name='sysInfo']/property[@name='productName']/@value";
// a path that finds nothing reads as empty. Element names compare without
// case. An element of any other name is false, so that a misspelt condition
// refuses rather than accepts.
#pragma once

#include "xml/XmlObject.h"
#include "platform/jvrcommon/jvrcommon_api.h"

#include <memory>
#include <vector>

class JVRCOMMON_API ConditionalExpression {
public:
    virtual ~ConditionalExpression() = default;
    virtual bool Evaluate(const XmlObject& data) const = 0;
};

using ConditionalExpressionList = std::vector<std::shared_ptr<const ConditionalExpression>>;

// The conditions of one `conditionTest` with the data document they test.
class JVRCOMMON_API AndExpression {
public:
    AndExpression(ConditionalExpressionList terms, const XmlObject& data);

    // True when every condition holds for the data document.
    bool Evaluate() const;

private:
    ConditionalExpressionList terms;
    XmlObject data;
};

// Builds the conditions of the element's children; the data document is
// copied, so the result may outlive it.
JVRCOMMON_API AndExpression EvaluateConditionalXml(const XmlObject& condition, const XmlObject& data);
