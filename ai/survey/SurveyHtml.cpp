// The survey page for the remote-management board.
#include "ai/survey/SurveySave.h"

#include "xml/xmldef.h"

#include <cstdlib>

namespace {

// Opens a table that pageFooter closes, so the rows must come between the two. The table has three
// columns: a margin, the caption and the value; headings span columns with colspan.
const char* const pageHeader =
    "<HTML>\n<HEAD>\n<TITLE>Orvane Perceva Diagnostics</TITLE>\n"
    "<link REL=\"stylesheet\"   TYPE=\"text/css\" HREF=\"vamir.css\">\n</HEAD>\n<BODY>\n"
    "<H1>Orvane Perceva Diagnostics</H1><br>\n<table cellspacing=0 cellpadding=0 border=0>\n";
const char* const pageFooter = "</table></BODY>\n</HTML>\n";
const char* const blankRow = "<tr><td colspan=3>&nbsp;</td></tr>\n";
const char* const indentCell = "&nbsp;&nbsp;&nbsp;";

// Survey texts come from the hardware (SMBIOS strings, device captions)
// and must not turn into markup.
std::string Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Each input character is replaced once and the output is not scanned again, so the
        // ampersand of an inserted entity stays as it is: `a<b&c` becomes `a&lt;b&amp;c`.
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Text(const XmlObject& element, const char* attribute) {
    return Escaped(element.GetAttributeValue(attribute, ""));
}

// An element is hidden when one of the three flags starts with a number above zero. A missing flag
// reads as empty text, which strtol turns into 0, as it does a word such as "yes".
bool Hidden(const XmlObject& element) {
    for (const char* flag : {xmldef::logical, xmldef::techDetail, xmldef::hexData})
        if (std::strtol(element.GetAttributeValue(flag, "").c_str(), nullptr, 10) > 0)
            return true;
    return false;
}

bool IsTag(const XmlObject& element, const char* tag) { return element.GetTag() == tag; }

}  // namespace

// Returns one table row, or empty text for a hidden element. The counter advances only for rows
// that are written, so the shading keeps alternating across hidden elements: the first row gets
// FFFFFF, the second EEEEEE.
std::string SurveyHtmlRow(const XmlObject& element, int indent, int* rowCounter) {
    if (Hidden(element))
        return std::string();
    ++*rowCounter;
    bool structure = IsTag(element, xmldef::structure);
    std::string row = "<tr bgcolor='";
    row += *rowCounter % 2 ? "FFFFFF" : "EEEEEE";
    row += "'><td>&nbsp;&nbsp;&nbsp;</td>";
    row += structure ? "<td colspan=2><b>" : "<td>";
    for (int i = 0; i < indent; ++i)
        row += indentCell;
    row += Text(element, xmldef::caption);
    // A structure is a bold heading whose single cell spans the caption and value columns, so it
    // shows no value; other elements get a cell for each.
    row += structure ? "</b></td>" : "</td><td>" + Text(element, xmldef::value) + "</td>";
    row += "</tr>\n";
    return row;
}

std::string BuildSurveyHtml(const XmlObject& survey) {
    std::string page = pageHeader;
    for (const XmlObject* category = survey.BeginObjects(); category != survey.EndObjects(); ++category) {
        page += "<tr><td colspan=3>&nbsp;<br><b>" + Text(*category, xmldef::caption) + "</b></td></tr>\n";
        for (const XmlObject* item = category->BeginObjects(); item != category->EndObjects(); ++item) {
            page += "<tr bgcolor='#006699'><td>&nbsp;&nbsp;&nbsp;</td><td colspan=2><b><font color='#FFFFFF'>";
            page += Text(*item, xmldef::caption);
            std::string description = item->GetAttributeValue(xmldef::description, "");
            if (!description.empty())
                page += " - " + Escaped(description);
            page += "</font></b></td></tr>\n";

            // Starts again for each item, so its first row always has the same shade. A structure
            // and its properties share the counter, and it also tells below whether anything was
            // shown.
            int rows = 0;
            for (const XmlObject* child = item->BeginObjects(); child != item->EndObjects(); ++child) {
                if (IsTag(*child, xmldef::property)) {
                    page += SurveyHtmlRow(*child, 1, &rows);
                } else if (IsTag(*child, xmldef::structure)) {
                    page += SurveyHtmlRow(*child, 1, &rows);
                    for (const XmlObject* property : child->FindObjects(xmldef::property))
                        page += SurveyHtmlRow(*property, 2, &rows);
                }
            }
            // An item without children, or with only hidden ones, still gets an empty row under
            // its heading.
            if (rows == 0)
                page += blankRow;
        }
    }
    page += pageFooter;
    return page;
}
