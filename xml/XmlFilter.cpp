/*
 * A filter text is sorted once, at construction, into a form that is then tested against elements.
 * Text containing '=' is read as the attributes of a scratch element, and each attribute becomes a
 * term with a target, a test, a name and a value. An element matches when all its filter's terms
 * hold; other non-empty text is compared with the element's content.
 */
#include "xml/XmlFilter.h"

#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <algorithm>
#include <cctype>

namespace {

bool EqualNoCase(const std::string& a, const std::string& b) { return compare_nocase(a, b) == 0; }

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool ContainsNoCase(const std::string& text, const std::string& part) {
    return part.empty() || Lower(text).find(Lower(part)) != std::string::npos;
}

}  // namespace

XmlFilter::XmlFilter(const std::string& filter) {
    if (filter.empty())
        return;
    // The '=' alone decides the form, so a content filter can never contain one.
    if (filter.find('=') == std::string::npos) {
        form = Form::Content;
        content = filter;
        return;
    }
    form = Form::Terms;
    XmlObject scratch;
    std::string text = "<filter " + filter + "/>";
    scratch.Parse(text.c_str(), nullptr, true, false);
    for (unsigned i = 0; i < scratch.GetNumberOfAttributes(); ++i) {
        const XmlAttribute* attribute = scratch.GetAttributeAt(i);
        terms.push_back(MakeTerm(attribute->GetName(), attribute->GetValue()));
    }
}

// The first character of a term's name says what it looks at ('@' an
// attribute, '$' a property, otherwise a child element); the next one, when
// it is '#', '!' or '*', says how it compares.
XmlFilter::Term XmlFilter::MakeTerm(const std::string& termName, const std::string& value) {
    // Without a prefix the term stays as set here: a child element compared for equality. For
    // example, @!id="7" becomes an Attribute target, a NotEqual test, the name "id" and the value
    // "7".
    Term term{Target::Child, Test::Equal, termName, value};
    std::string::size_type at = 0;
    if (!termName.empty() && (termName[0] == '@' || termName[0] == '$')) {
        term.target = termName[0] == '@' ? Target::Attribute : Target::Property;
        at = 1;
    }
    if (at < termName.size()) {
        switch (termName[at]) {
        case '#':
            term.test = Test::Contains;
            ++at;
            break;
        case '!':
            term.test = Test::NotEqual;
            ++at;
            break;
        case '*':
            term.test = Test::Exists;
            ++at;
            break;
        default: break;
        }
    }
    // A name that is only a prefix, such as "@", leaves at equal to its size; substr accepts that
    // and gives an empty name.
    term.name = termName.substr(at);
    return term;
}

bool XmlFilter::Holds(const Term& term, const XmlObject& element) {
    switch (term.target) {
    case Target::Attribute: {
        const XmlAttribute* attribute = element.FindAttribute(term.name);
        // A missing attribute counts as an empty value, so a NotEqual term for "7" holds without
        // it. Exists looks at the pointer instead, which tells a missing attribute from an empty
        // one.
        const std::string empty;
        const std::string& value = attribute ? attribute->GetValue() : empty;
        switch (term.test) {
        case Test::Equal: return EqualNoCase(value, term.value);
        case Test::Contains: return ContainsNoCase(value, term.value);
        case Test::NotEqual: return !EqualNoCase(value, term.value);
        case Test::Exists: return attribute != nullptr;
        }
        return false;
    }
    case Target::Property: {
        // A property child whose name matches and whose value passes the
        // term's test; names and values are compared as they are, never
        // pasted into a filter text of their own.
        Term valueTerm{Target::Attribute, term.test, xmldef::value, term.value};
        for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child) {
            if (!EqualNoCase(child->GetTag(), xmldef::property))
                continue;
            if (!EqualNoCase(child->GetAttributeValue(xmldef::name, ""), term.name))
                continue;
            // Exists is settled by the property's name alone. The other tests call Holds on the
            // child with an Attribute target, so the recursion goes one level deep.
            if (term.test == Test::Exists || Holds(valueTerm, *child))
                return true;
        }
        // Without a property of that name even a NotEqual term fails, unlike one on an attribute
        // or a child element.
        return false;
    }
    case Target::Child: {
        // Remembers whether a child had the name at all, since one passing child is enough and the
        // loop's end alone can't tell none from none passing.
        bool found = false;
        for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child) {
            if (!EqualNoCase(child->GetTag(), term.name))
                continue;
            found = true;
            const std::string& text = child->GetContent();
            switch (term.test) {
            case Test::Equal:
                if (EqualNoCase(text, term.value))
                    return true;
                break;
            case Test::Contains:
                if (text.find(term.value) != std::string::npos)
                    return true;
                break;
            case Test::NotEqual:
                if (text.find(term.value) == std::string::npos)
                    return true;
                break;
            case Test::Exists: return true;
            }
        }
        // With no child of that name a NotEqual term holds; the other tests fail.
        return term.test == Test::NotEqual && !found;
    }
    }
    return false;
}

bool XmlFilter::Matches(const XmlObject& element) const {
    switch (form) {
    case Form::All: return true;
    // Content must equal the filter text exactly, including case, unlike the comparison of names.
    case Form::Content: return element.GetContent() == content;
    case Form::Terms:
        // Stops at the first term that fails; an empty list of terms matches every element.
        return std::all_of(terms.begin(), terms.end(), [&](const Term& term) { return Holds(term, element); });
    }
    return false;
}
