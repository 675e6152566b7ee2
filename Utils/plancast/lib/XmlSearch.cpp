// Element search: paths of "/"-separated steps, each a name with an
// optional predicate in square brackets, and the tests a predicate makes.
#include "Utils/plancast/lib/XmlDocument.h"
#include "Utils/plancast/lib/XmlTree.h"

#include <utility>

namespace xml {

namespace {

// Finds elements by walking a path step by step: FindElements holds the elements reached so far
// and replaces them with the matches of the next step, and XmlPathSearch decides whether a
// candidate meets that step's predicate. A predicate test on a path calls FindElements again from
// the candidate. FindFirstElement and FindNextElement share a result list and cursor kept in the
// element they are called on, which GetXpathValue and property tests overwrite as well. Results
// are plain pointers into the tree, which keeps owning the nodes.
const char* const predicateTagname = "predicate";
const char* const propertyTagname = "property";
const char* const nameAttribute = "name";
const char* const valueAttribute = "value";

enum class Subject { attribute, property, path };
enum class Check { contains, differs, exists, equals };

// Maps the prefix of a test's name to what is looked at and how it is compared. The name @!id, for
// example, asks that the attribute id differs from the given value.
struct TestForm {
    const char* prefix;
    Subject subject;
    Check check;
};

// Longer prefixes first; a name with none of them is a path whose text must
// equal the value.
const TestForm testForms[] = {
    {"@#", Subject::attribute, Check::contains}, {"@!", Subject::attribute, Check::differs},
    {"@*", Subject::attribute, Check::exists},   {"@", Subject::attribute, Check::equals},
    {"$#", Subject::property, Check::contains},  {"$!", Subject::property, Check::differs},
    {"$*", Subject::property, Check::exists},    {"$", Subject::property, Check::equals},
    {"#", Subject::path, Check::contains},       {"!", Subject::path, Check::differs},
    {"*", Subject::path, Check::exists},         {"", Subject::path, Check::equals},
};

// One condition of a predicate, with the prefix already cut from its name. An exists check ignores
// the value.
struct Test {
    Subject subject;
    Check check;
    std::string name;
    std::string value;
};

// An empty part is found in every text, so a contains test with an empty value holds.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// One step's predicate, read once when the first candidate needs it, so
// that a malformed one raises where it would be read for that candidate.
class XmlPathSearch {
public:
    explicit XmlPathSearch(std::string text) : text(std::move(text)) {}

    bool Matches(const XmlElement& element) {
        if (text.empty())
            return true;
        // Without an equals sign the whole predicate is a text to compare: [abc] accepts elements
        // whose own text is exactly abc. Even an exists test therefore needs a value written after
        // it to be read as a test.
        if (text.find('=') == std::string::npos)
            return element.textValue == text;
        if (!read)
            Read();
        // The tests are joined by "and": the first that fails rejects the element.
        for (const Test& test : tests)
            if (!Holds(element, test))
                return false;
        return true;
    }

    static std::string PropertyValue(const XmlElement& element, const std::string& name);

private:
    // Lets the XML parser split the tests and take off their quotes, by making them the attributes
    // of an invented tag: @id="7" is parsed as <predicate @id="7"/>.
    void Read() {
        XmlDocument document;
        document.Parse(std::string(ltChar) + predicateTagname + space + text + slash + gtChar, false);
        for (auto a = document.BeginAttributes(); a != document.EndAttributes(); ++a) {
            const std::string& name = a->GetName();
            const TestForm* form = testForms;
            // The last form has an empty prefix, which fits every name, so the loop ends inside
            // the table. That entry must stay last.
            while (name.compare(0, std::char_traits<char>::length(form->prefix), form->prefix) != 0)
                ++form;
            tests.push_back(Test{form->subject, form->check, name.substr(std::char_traits<char>::length(form->prefix)),
                                 a->GetValue()});
        }
        read = true;
    }

    static bool Holds(const XmlElement& element, const Test& test) {
        if (test.subject == Subject::path) {
            std::vector<XmlElement*> found = element.FindElements(test.name);
            if (test.check == Check::exists)
                return !found.empty();
            // With nothing found, the path counts as different from any value.
            if (test.check == Check::differs && found.empty())
                return true;
            // One fitting element is enough. If the path finds the texts a and b, then both
            // "equals a" and "differs from a" hold.
            for (const XmlElement* e : found) {
                const std::string& t = e->textValue;
                if ((test.check == Check::contains && Contains(t, test.value)) ||
                    (test.check == Check::differs && t != test.value) ||
                    (test.check == Check::equals && t == test.value))
                    return true;
            }
            return false;
        }
        // Presence is asked for directly, because the value read below cannot tell a missing
        // attribute from one that holds the default.
        if (test.subject == Subject::attribute && test.check == Check::exists)
            return element.HasAttribute(test.name);
        // A missing attribute or property still yields a value here and goes through the
        // comparison, so a differs test can hold for an element that lacks it.
        std::string value = test.subject == Subject::attribute ? element.GetAttributeValue(test.name, blankStr)
                                                               : PropertyValue(element, test.name);
        switch (test.check) {
        case Check::contains: return Contains(value, test.value);
        case Check::differs: return value != test.value;
        // Only properties get here, so a property with an empty value counts as absent, unlike an
        // attribute.
        case Check::exists: return !value.empty();
        case Check::equals: break;
        }
        return value == test.value;
    }

    std::string text;
    bool read = false;
    std::vector<Test> tests;
};

// The value of the first child property with that name; the element's
// result list becomes those children, as a path search for them would
// leave it.
std::string XmlPathSearch::PropertyValue(const XmlElement& element, const std::string& name) {
    element.foundElements.clear();
    for (XmlObject* object : element.nestedObjects) {
        auto* child = dynamic_cast<XmlElement*>(object);
        if (child && child->GetTagname() == propertyTagname &&
            child->GetAttributeValue(nameAttribute, blankStr) == name)
            element.foundElements.push_back(child);
    }
    // The cursor stands on the first child, so a FindNextElement call on this element goes on with
    // the second one and not with an earlier search's results.
    element.foundCursor = 0;
    return element.foundElements.empty() ? std::string()
                                         : element.foundElements.front()->GetAttributeValue(valueAttribute, blankStr);
}

namespace {

// Splits a step into its name and the text between the first "[" and the
// first "]" after it.
std::pair<std::string, std::string> SplitStep(const std::string& step) {
    std::string::size_type open = step.find('[');
    std::string::size_type close = step.find(']');
    // For item[@id="1"] the parts are item and @id="1", and anything after the closing bracket is
    // dropped. Without a proper pair of brackets the whole step is the name and the predicate is
    // empty.
    if (open == std::string::npos || close == std::string::npos || close < open)
        return {step, std::string()};
    return {step.substr(0, open), step.substr(open + 1, close - open - 1)};
}

}  // namespace

// Results come in the order they are reached, and duplicates stay: with three children a, the path
// a/.. lists this element three times.
std::vector<XmlElement*> XmlElement::FindElements(const std::string& path) const {
    std::vector<XmlElement*> current{const_cast<XmlElement*>(this)};
    std::vector<XmlElement*> next;
    std::string::size_type position = 0;
    for (;;) {
        // A slash at the start of a step moves the search to the top of the tree. For /a the step
        // a is then looked up among the root's children, so the root's own name is not part of the
        // path. A double slash further on, as in a//b, also goes back to the root and does not
        // mean "at any depth".
        if (position < path.size() && path[position] == '/') {
            while (position < path.size() && path[position] == '/')
                ++position;
            for (XmlElement*& element : current)
                element = element->GetRootElement();
        }
        // The path is cut at slashes before brackets are looked at, so a predicate inside a path
        // cannot contain a slash.
        std::string::size_type end = path.find('/', position);
        std::pair<std::string, std::string> step =
            SplitStep(path.substr(position, end == std::string::npos ? std::string::npos : end - position));
        const std::string& name = step.first;
        XmlPathSearch predicate(step.second);
        const bool self = name == ".", up = name == "..", any = self || up || name == "*";
        next.clear();
        for (XmlElement* from : current) {
            if (self || up) {
                // The root has no parent, so ".." yields nothing from there.
                XmlElement* candidate = self ? from : from->GetParentElement();
                if (candidate && predicate.Matches(*candidate))
                    next.push_back(candidate);
                continue;
            }
            for (XmlObject* object : from->nestedObjects) {
                auto* candidate = dynamic_cast<XmlElement*>(object);
                // The name is tested first, so a predicate is not even read for children of
                // another name. Comments and other nodes that are not elements fail the cast and
                // are passed over.
                if (candidate && (any || candidate->GetTagname() == name) && predicate.Matches(*candidate))
                    next.push_back(candidate);
            }
        }
        current.swap(next);
        // Once no element is left the remaining steps are not looked at, so a malformed predicate
        // in them raises nothing.
        if (end == std::string::npos || current.empty())
            return current;
        position = end + 1;
    }
}

XmlElement* XmlElement::FindFirstElement(const std::string& path) const {
    // The list is assigned after the whole search, so whatever property tests left in this
    // element's list on the way is replaced.
    foundElements = FindElements(path);
    foundCursor = 0;
    return foundElements.empty() ? nullptr : foundElements.front();
}

XmlElement* XmlElement::FindNextElement() const {
    // FindFirstElement has already returned entry 0, so the cursor moves before it is read. With
    // three results the calls return entries 1 and 2, then null; the list is then empty and
    // further calls keep returning null.
    if (foundCursor < foundElements.size())
        ++foundCursor;
    if (foundCursor >= foundElements.size()) {
        foundElements.clear();
        foundCursor = 0;
        return nullptr;
    }
    return foundElements[foundCursor];
}

std::string XmlElement::GetXpathValue(const std::string& path, const std::string& defaultValue) const {
    const XmlElement* start = this;
    std::string last = path;
    // The part after the last slash is handled apart, since it may name an attribute: a/b/@id
    // finds the first a/b and reads its id.
    std::string::size_type slash = path.rfind('/');
    if (slash != std::string::npos) {
        start = FindFirstElement(path.substr(0, slash));
        last = path.substr(slash + 1);
    }
    if (!start)
        return defaultValue;
    if (!last.empty() && last[0] == '@')
        return start->GetAttributeValue(last.substr(1), defaultValue);
    const XmlElement* found = start->FindFirstElement(last);
    // The default stands for a missing element only; an element without text gives an empty
    // string.
    return found ? found->textValue : defaultValue;
}

bool XmlElement::MatchesXpathPredicate(const std::string& predicate) const {
    return XmlPathSearch(predicate).Matches(*this);
}

// Elements the path reaches outside this subtree are not found here and stay.
void XmlElement::DeleteElements(const std::string& path) {
    // The loop runs over a list of its own, which deletions do not change. FindAndDelete compares
    // addresses without following the target, so an element listed twice, or already gone with its
    // ancestor, is just not found.
    for (XmlElement* element : FindElements(path))
        FindAndDelete(element);
}

}  // namespace xml
