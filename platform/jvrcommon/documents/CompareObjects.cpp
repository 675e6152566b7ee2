// The compare of two survey documents: pairing, alignment and marks.
#include "platform/jvrcommon/documents/CompareObjects.h"

#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace {

// What a compare found in and below one pair, from least to most.
enum class Difference { None, Advanced, Plain };

bool IsTechnical(const XmlObject& element) {
    return element.GetAttributeValue(xmldef::techDetail) == "1" || element.GetAttributeValue(xmldef::hexData) == "1";
}

// Collecting into a map makes attribute order irrelevant, and leaving out compareResult keeps
// marks from an earlier run from counting as changes.
std::map<std::string, std::string> OwnAttributes(const XmlObject& element) {
    std::map<std::string, std::string> attributes;
    for (const XmlAttribute* a = element.BeginAttributes(); a != element.EndAttributes(); ++a)
        if (a->GetName() != xmldef::compareResult)
            attributes[a->GetName()] = a->GetValue();
    return attributes;
}

bool SameOwnData(const XmlObject& first, const XmlObject& second) {
    return first.GetTag() == second.GetTag() && first.GetContent() == second.GetContent() &&
           OwnAttributes(first) == OwnAttributes(second);
}

// Two elements without a name read the same value here, so they pair by tag alone.
bool SameKey(const XmlObject& first, const XmlObject& second) {
    return first.GetTag() == second.GetTag() &&
           first.GetAttributeValue(xmldef::name) == second.GetAttributeValue(xmldef::name);
}

XmlObject Placeholder(const XmlObject& model) {
    XmlObject empty;
    empty.SetTag(model.GetTag());
    return empty;
}

// A difference found in a child pair, as its parent counts it.
Difference AsSeenFromParent(Difference found, const XmlObject& first, const XmlObject& second) {
    if (found == Difference::None)
        return found;
    // A plain change is lowered one level above the technical element; the element itself still
    // gets its ordinary mark from ComparePair, while ancestors further up receive Advanced
    // unchanged.
    return IsTechnical(first) || IsTechnical(second) ? Difference::Advanced : found;
}

Difference ComparePair(XmlObject& first, XmlObject& second);

// Pairs the children of both elements and rebuilds both lists aligned.
Difference CompareChildren(XmlObject& first, XmlObject& second) {
    std::vector<XmlObject> left = first.GetObjectList(), right = second.GetObjectList();
    std::vector<XmlObject> alignedLeft, alignedRight;
    std::vector<char> rightTaken(right.size(), 0);
    Difference worst = Difference::None;
    // Relies on the enumerators' order: one Plain child outweighs any number of Advanced ones.
    auto note = [&worst](Difference found) {
        if (found > worst)
            worst = found;
    };

    std::size_t next = 0;  // right children before `next` are placed
    auto placeAdded = [&](std::size_t until) {
        for (; next < until; ++next) {
            alignedLeft.push_back(Placeholder(right[next]));
            right[next].SetAttribute(xmldef::compareResult, std::string(xmldef::added));
            alignedRight.push_back(right[next]);
            note(AsSeenFromParent(Difference::Plain, alignedLeft.back(), right[next]));
        }
    };
    // With A, B, C on the left and A, X, C on the right, A pairs at 0, B finds nothing and gets a
    // placeholder, and C matches at 2, so X is placed first. The lists end as A, B, empty, C
    // against A, empty, X, C.
    for (XmlObject& child : left) {
        // Starting at next keeps pairs from crossing. For A, B against B, A, the left A skips B,
        // which is marked added, and the left B is then reported removed.
        std::size_t match = next;
        while (match < right.size() && !SameKey(child, right[match]))
            ++match;
        if (match == right.size()) {
            XmlObject gone = Placeholder(child);
            gone.SetAttribute(xmldef::compareResult, std::string(xmldef::removed));
            note(AsSeenFromParent(Difference::Plain, child, gone));
            alignedLeft.push_back(child);
            alignedRight.push_back(gone);
            continue;
        }
        // Places the right children the search skipped, which leaves next equal to match; the
        // increment below then steps past the pair.
        placeAdded(match);
        rightTaken[match] = 1;
        // Must run before the pushes, because it marks and realigns the two elements that are then
        // added to the lists.
        note(AsSeenFromParent(ComparePair(child, right[match]), child, right[match]));
        alignedLeft.push_back(child);
        alignedRight.push_back(right[match]);
        ++next;
    }
    placeAdded(right.size());

    first.RemoveAllObjects();
    second.RemoveAllObjects();
    first.AddObjectList(alignedLeft);
    second.AddObjectList(alignedRight);
    return worst;
}

Difference ComparePair(XmlObject& first, XmlObject& second) {
    bool ownChange = !SameOwnData(first, second);
    Difference below = CompareChildren(first, second);
    const char* mark = xmldef::same;
    if (ownChange)
        mark = xmldef::changed;
    else if (below == Difference::Plain)
        mark = xmldef::nestedChanges;
    else if (below == Difference::Advanced)
        mark = xmldef::advancedNestedChanges;
    second.SetAttribute(xmldef::compareResult, std::string(mark));
    // An own change outranks anything below it, in the mark and in what the parent counts.
    return ownChange ? Difference::Plain : below;
}

}  // namespace

void CompareObjects(XmlObject& first, XmlObject& second) {
    ComparePair(first, second);
    first.ClaimChildren();
    second.ClaimChildren();
}
