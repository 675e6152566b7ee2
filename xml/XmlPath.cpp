// Path lookups over the element tree. A path and its filters are compiled
// once per lookup, then walked.
#include "xml/XmlFilter.h"
#include "xml/XmlObject.h"

#include <memory>

namespace {

// Splits a path at its slashes into steps and walks them depth first from a starting element,
// gathering the elements that pass. A bracketed filter applies to the step it sits on, while the
// separate filter argument is tested only on what the last step reaches. The lookups build on one
// another: a value lookup asks for the first match, which is the front of the full match list.
struct Step {
    enum Kind { Self, Parent, Tag } kind = Tag;
    std::string tag;
    std::shared_ptr<XmlFilter> filter;  // a bracketed filter on the step
};

Step SimpleStep(const std::string& head) {
    Step step;
    if (head == ".")
        step.kind = Step::Self;
    else if (head == "..")
        step.kind = Step::Parent;
    else
        step.tag = head;
    return step;
}

// "tag[filter]" takes the text before the first '[' as the step and the text
// up to the next ']' as its filter; whatever follows the ']' is ignored.
Step CompileStep(const std::string& head) {
    std::string::size_type open = head.find('[');
    // Without a '[' close is npos too, so one test covers either bracket missing; "item[x" stays
    // whole as a tag.
    std::string::size_type close = open == std::string::npos ? open : head.find(']', open);
    if (close == std::string::npos)
        return SimpleStep(head);
    Step step = SimpleStep(head.substr(0, open));
    // For "item[a=1]" open is 4 and close is 8, so three characters from index 5 give "a=1".
    step.filter = std::make_shared<XmlFilter>(head.substr(open + 1, close - open - 1));
    return step;
}

std::vector<Step> CompilePath(const std::string& path) {
    std::vector<Step> steps;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type slash = path.find('/', start);
        // On the last step slash is npos and substr clamps the huge count to the end. An empty
        // path still gives one step, so Walk can index steps[0].
        steps.push_back(CompileStep(path.substr(start, slash - start)));
        if (slash == std::string::npos)
            return steps;
        start = slash + 1;
    }
}

void Walk(const XmlObject& from, const std::vector<Step>& steps, std::size_t at, const XmlFilter& filter,
          std::vector<XmlObject*>& found) {
    const Step& step = steps[at];
    std::vector<XmlObject*> candidates;
    if (step.kind == Step::Self)
        candidates.push_back(const_cast<XmlObject*>(&from));
    else if (step.kind == Step::Parent) {
        // A root has no parent, so ".." there leaves no candidates and the branch ends without a
        // match.
        if (from.GetParentObject())
            candidates.push_back(from.GetParentObject());
    } else {
        candidates = from.FindObjects(step.tag);
    }

    bool last = at + 1 == steps.size();
    for (XmlObject* candidate : candidates) {
        if (step.filter && !step.filter->Matches(*candidate))
            continue;
        if (!last)
            Walk(*candidate, steps, at + 1, filter, found);
        else if (filter.Matches(*candidate))
            found.push_back(candidate);
    }
}

}  // namespace

bool XmlObject::MatchesFilter(const std::string& filter) const { return XmlFilter(filter).Matches(*this); }

std::vector<XmlObject*> XmlObject::FindMatchingObjects(const std::string& path, const std::string& filter) const {
    std::vector<XmlObject*> found;
    // The compiled steps and the filter are temporaries that live until this statement ends, which
    // covers the whole recursion.
    Walk(*this, CompilePath(path), 0, XmlFilter(filter), found);
    return found;
}

XmlObject* XmlObject::FindFirstMatch(const std::string& path, const std::string& filter) const {
    std::vector<XmlObject*> found = FindMatchingObjects(path, filter);
    return found.empty() ? nullptr : found.front();
}

std::string XmlObject::GetXpathValue(const std::string& path, const std::string& defaultValue) const {
    const XmlObject* element = this;
    std::string step = path;
    std::string::size_type slash = path.rfind('/');
    if (slash != std::string::npos) {
        // Later matches are not tried: if the first one lacks the attribute or child, the default
        // is returned.
        element = FindFirstMatch(path.substr(0, slash), "");
        if (!element)
            return defaultValue;
        step = path.substr(slash + 1);
    }
    if (!step.empty() && step[0] == '@')
        return element->GetAttributeValue(step.substr(1), defaultValue);
    const XmlObject* child = element->FindFirstMatch(step, "");
    // A child that exists but has no content gives an empty string, not the default.
    return child ? child->GetContent() : defaultValue;
}
