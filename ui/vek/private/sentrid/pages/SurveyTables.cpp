// The survey and compare renderers and the clearing of compare marks.
#include "ui/vek/private/sentrid/pages/SurveyTables.h"

#include "webserver/http/HttpText.h"
#include "ui/vek/private/sentrid/pages/SurveyPages.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>

namespace {

const char* const subheadColour = "#006699";
const char* const stripeColour = "#eeeeee";
const char* const changedFont = "#ff3333";

// The alternating row colours, one per renderer, kept for the process:
// one of the two colours above, or none ("").
const char* propertyRowColour = "";
const char* compareRowColour = "";

std::string Escaped(const std::string& text) { return HtmlEscape(text.c_str()); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Appends the text escaped as Escaped gives it (up to its first NUL).
void AppendEscaped(std::string& rows, const char* text) { AppendHtmlEscaped(rows, text, std::strlen(text)); }

// The attributes a row reads.
enum RowAttribute {
    CaptionText,
    ValueText,
    DescriptionText,
    CompareMark,
    TestOnlyFlag,
    TechDetailFlag,
    HexDataFlag,
    RowAttributeCount
};

// The values of the attributes a row reads, in place (empty for one the
// element lacks).
struct RowAttributes {
    const std::string* values[RowAttributeCount];
    const std::string& operator[](RowAttribute which) const { return *values[which]; }
    bool Flagged(RowAttribute which) const { return *values[which] == "1"; }
};

// Found in one pass over the element's attributes, the first of each name,
// compared without case as the element's own lookup does: a survey page
// reads them for each of its many rows.
RowAttributes ReadRowAttributes(const XmlObject& element) {
    static const std::string none;
    static const char* const names[RowAttributeCount] = {xmldef::caption,       xmldef::value,    xmldef::description,
                                                         xmldef::compareResult, xmldef::testOnly, xmldef::techDetail,
                                                         xmldef::hexData};
    static const std::array<size_t, RowAttributeCount> lengths = [] {
        std::array<size_t, RowAttributeCount> all{};
        for (int n = 0; n < RowAttributeCount; ++n)
            all[n] = std::strlen(names[n]);
        return all;
    }();
    RowAttributes row;
    std::fill(std::begin(row.values), std::end(row.values), &none);
    for (const XmlAttribute* attribute = element.BeginAttributes(); attribute != element.EndAttributes(); ++attribute) {
        const std::string& name = attribute->GetName();
        for (int n = 0; n < RowAttributeCount; ++n)
            if (row.values[n] == &none && name.size() == lengths[n] && compare_nocase(name.c_str(), names[n]) == 0) {
                row.values[n] = &attribute->GetValue();
                break;
            }
    }
    return row;
}

bool IsSummary() { return surveyPageState.surveyLevel == "Summary"; }

// "testOnly" hides at every level; technical detail and hex data at
// "Summary".
bool Hidden(const RowAttributes& row) {
    return row.Flagged(TestOnlyFlag) || ((row.Flagged(TechDetailFlag) || row.Flagged(HexDataFlag)) && IsSummary());
}

bool Matches(const XmlObject& element, const std::string& filter) {
    return filter.empty() || element.MatchesFilter(filter);
}

// The compare mark of the element; "same" counts as none: our compare marks
// every unchanged element "same", and taken as a mark it would draw each
// unchanged row red and list it among the changes.
std::string Mark(const XmlObject& element) {
    std::string mark = element.GetAttributeValue(xmldef::compareResult);
    return mark == xmldef::same ? "" : mark;
}

bool IsRowChild(const XmlObject& child) {
    const std::string& tag = child.GetTag();
    return tag == xmldef::structure || tag == xmldef::property || tag == xmldef::device;
}

// Its texts are constants: a survey page styles hundreds of rows.
struct RowStyle {
    const char* background;
    const char* cssClass;
    const char* font;
    int columns = 1;
    bool topOrNext = false;  // at the top depth or one below it
    int indent = 0;
};

// The style of a row by the element's depth; moves the renderer's colour.
RowStyle StyleOf(const XmlObject& element, const RowAttributes& row, int topDepth, const char*& colour) {
    RowStyle style;
    int depth = element.GetDepth();
    if (depth == topDepth) {
        colour = subheadColour;
        style = {subheadColour, "subhead", "white", 2, true, 0};
    } else {
        colour = (colour[0] == '\0' || std::strcmp(colour, subheadColour) == 0) ? stripeColour : "";
        style = {colour, depth == topDepth + 1 ? "subhead" : "normal", "black", 1, depth == topDepth + 1, 0};
    }
    style.indent = depth > topDepth ? depth - topDepth : 0;
    if (row.Flagged(HexDataFlag)) {
        style.cssClass = "hexdata";
        style.columns = 2;
    }
    return style;
}

std::string Repeated(const char* unit, int count) {
    std::string text;
    for (int n = 0; n < count; ++n)
        text += unit;
    return text;
}

// The text escaped, a leading blank shown as `blank`.
std::string WithLeadingBlank(const std::string& text, const char* blank) {
    if (!text.empty() && text[0] == ' ')
        return blank + Escaped(text.substr(1));
    return Escaped(text);
}

// Appends the text as WithLeadingBlank gives it.
void AppendWithLeadingBlank(std::string& rows, const std::string& text, const char* blank) {
    if (!text.empty() && text[0] == ' ') {
        rows += blank;
        AppendEscaped(rows, text.c_str() + 1);
    } else {
        AppendEscaped(rows, text.c_str());
    }
}

// Middle and value of one side of a compare row.
std::string CompareSide(const XmlObject& element, const RowStyle& style, const std::string& font) {
    std::string value = element.GetAttributeValue(xmldef::value);
    std::string description = element.GetAttributeValue(xmldef::description);
    std::string text;
    if (style.columns == 1)
        text += "</font></td><td width=25%><font color=" + font + ">";
    else
        text += value.empty() && description.empty() ? "&nbsp;" : " - ";
    if (!value.empty())
        text += WithLeadingBlank(value, "&nbsp;");
    else if (!description.empty())
        text += WithLeadingBlank(description, "&nbsp;");
    else
        text += "&nbsp;";
    return text;
}

bool IsChangeMark(const std::string& mark) {
    return mark == xmldef::changed || mark == xmldef::removed || mark == xmldef::added;
}

}  // namespace

void WritePropertyTable(std::ostream& out, const XmlObject* element, int topDepth, const std::string& filter) {
    std::string rows;
    AppendPropertyTable(rows, element, topDepth, filter);
    out.write(rows.data(), static_cast<std::streamsize>(rows.size()));
}

// The rows are appended to one string: a survey page has hundreds, each
// built of many small pieces.
void AppendPropertyTable(std::string& rows, const XmlObject* element, int topDepth, const std::string& filter) {
    const RowAttributes row = ReadRowAttributes(*element);
    // Hidden before the filter: a test-only or technical element left out by
    // the filter (as "same" in the changes view) still hides what is below it.
    if (Hidden(row))
        return;
    if (Matches(*element, filter)) {
        const std::string& caption = row[CaptionText];
        const std::string& value = row[ValueText];
        const std::string& description = row[DescriptionText];
        RowStyle style = StyleOf(*element, row, topDepth, propertyRowColour);
        const std::string& mark = row[CompareMark];
        // "same" counts as no mark, as in Mark().
        bool changed = !mark.empty() && mark != xmldef::same && mark != xmldef::nestedChanges;
        const char* font = changed ? changedFont : style.font;

        rows += "  <tr bgcolor='";
        rows += style.background;
        rows += "'>\n<td class='";
        rows += style.cssClass;
        rows += "' colspan=";
        rows += std::to_string(style.columns);
        rows += " nowrap><font color=";
        rows += font;
        rows += "> ";
        for (int n = 0; n < style.indent; ++n)
            rows += "&nbsp;&nbsp;&nbsp; ";
        if (caption.empty() && style.topOrNext)
            rows += Translate("Undefined");
        else
            AppendEscaped(rows, caption.c_str());
        if (style.columns == 1) {
            rows += " </font></td><td nowrap><font color=";
            rows += font;
            rows += "> ";
        } else if (!value.empty() || !description.empty()) {
            rows += Contains(caption, description) ? " &nbsp; " : " - ";
        }
        if (!value.empty()) {
            AppendWithLeadingBlank(rows, value, "&nbsp; ");
        } else if (description.empty()) {
            rows += " &nbsp;";
        } else {
            std::string shown = description[0] == ' ' ? "&nbsp; " + description.substr(1) : description;
            if (!Contains(caption, shown))
                AppendWithLeadingBlank(rows, description, "&nbsp; ");
        }
        rows += " </font></td></tr>\n";
    }
    for (const XmlObject* child = element->BeginObjects(); child != element->EndObjects(); ++child)
        if (IsRowChild(*child))
            AppendPropertyTable(rows, child, topDepth, filter);
}

int WriteCompareTable(std::ostream& out, const XmlObject* left, const XmlObject* right, int topDepth,
                      const std::string& filter) {
    // Hidden before the filter, as in AppendPropertyTable.
    const RowAttributes leftRow = ReadRowAttributes(*left);
    if (Hidden(leftRow))
        return 0;
    if (Matches(*left, filter)) {
        std::string mark = Mark(*right);
        bool changesOnly = surveyPageState.changesOnlyFlag == "on";
        if (changesOnly && (mark.empty() || (IsSummary() && mark == xmldef::advancedNestedChanges)))
            return 0;
        RowStyle style = StyleOf(*left, leftRow, topDepth, compareRowColour);
        std::string font = style.font;
        std::string cell = std::string("<td width=25% class='") + style.cssClass +
                           "' colspan=" + std::to_string(style.columns) + ">";
        std::string indent = Repeated("&nbsp;&nbsp;&nbsp;", style.indent);
        std::string changeImage = IsChangeMark(mark) ? "<img src=change.jpg><b>\n" : "";

        out << "  <tr bgcolor='" << style.background << "'>\n";
        if (!changesOnly) {
            if (mark == xmldef::changed)
                font = changedFont;
            out << cell << "<font color=" << font << ">" << changeImage << indent;
        } else {
            if (IsChangeMark(mark))
                font = changedFont;
            out << cell << changeImage << indent << "<font color=" << font << ">";
        }
        out << Escaped(left->GetAttributeValue(xmldef::caption)) << CompareSide(*left, style, font) << "</font></td>\n";
        out << cell << "<font color=" << font << ">" << indent << Escaped(right->GetAttributeValue(xmldef::caption))
            << CompareSide(*right, style, font) << "</font></td>\n"
            << "</tr>\n";
    }
    unsigned pairs = std::min(left->GetNumberOfObjects(), right->GetNumberOfObjects());
    for (unsigned n = 0; n < pairs; ++n)
        if (IsRowChild(*left->GetObjectAt(n)))
            WriteCompareTable(out, left->GetObjectAt(n), right->GetObjectAt(n), topDepth, filter);
    return 1;
}

void ClearCompareResults(XmlObject& element) {
    for (unsigned i = element.GetNumberOfAttributes(); i-- > 0;)
        if (element.GetAttributeAt(i)->GetName() == xmldef::compareResult)
            element.DeleteAttribute(element.GetAttributeAt(i));
    for (XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
        ClearCompareResults(*child);
}
