// A filter expression compiled once and tested against many elements.
#pragma once

#include <string>
#include <vector>

class XmlObject;

class XmlFilter {
public:
    // An empty filter holds for every element; a filter without '=' holds
    // when the element's content equals it exactly; anything else is a
    // list of terms read like the attribute list of an element, so a
    // filter that does not parse raises the parser's runtime_error.
    explicit XmlFilter(const std::string& filter);

    bool Matches(const XmlObject& element) const;

private:
    enum class Form { All, Content, Terms };
    enum class Test { Equal, Contains, NotEqual, Exists };
    enum class Target { Attribute, Property, Child };
    struct Term {
        Target target;
        Test test;
        std::string name;
        std::string value;
    };

    static Term MakeTerm(const std::string& termName, const std::string& value);
    static bool Holds(const Term& term, const XmlObject& element);

    Form form = Form::All;
    std::string content;
    std::vector<Term> terms;
};
