// The server's status page, a template of the template engine: the status
// code and phrase, the user, group and request, the system's name and
// addresses, and the request's Response text.
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpReply.h"
#include "webserver/http/HttpText.h"
#include "webserver/core/WorkingSet.h"

namespace {

// The first script needs the ObjectIpAddresses tag to define NetworkIpAddresses, an array whose
// elements have an Address; without it the loop fails and neither addresses nor time appear. It
// finds its place through document.currentScript, which is set only while the script itself runs,
// so this code cannot move into a later callback. The second script leaves out the two links when
// the window is named vekheader or vekdata. The Response tag near the end is where the text stored
// by SetStatusForm belongs.
const char statusPage[] =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">"
    "<!.DOCFORM=tzkhsrf>"
    "<html><head><title><!=Title>HTTP Server Response<!/Title></title>\n"
    "<meta http-equiv=\"pragma\" content=\"no-cache\">\n"
    "<meta http-equiv=\"expires\" content=\"Tue, 01 Jan 1981 01:00:00 GMT\">\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=<!=Charset>iso-8859-1<!/Charset>\">\n"
    "</head>\n"
    "<body bgcolor=#FFFFFF background=/webbum.gif>\n"
    "<table width=100% border=0 cellpadding=2 cellspacing=0><tr><td valign=top align=left>"
    "<b><!=Status>HTTP Status<!/Status> <!.StringHttpRequest=StatusCode>, <!.StringHttpRequest=StatusPhrase></b><br>\n"
    "<font size=1 face=Arial><!=User>User:<!/User> <!.StringHttpRequest=UserId><br>\n"
    "<!=Group>Group: <!/Group><!.StringHttpRequest=UserGroup><br>\n"
    "<!=Request>Request: <!/Request><!.StringHttpRequest=Url></font></td>\n"
    "<td valign=top align=right><b><!.StringSystemName></b><br><font size=1 face=Arial>\n"
    "<script language=\"JavaScript\">\n"
    "<!.ObjectIpAddresses>\n"
    // The addresses and the time go in as text after the script.
    "var here = document.currentScript.parentNode;\n"
    "for (var i = 0; i < NetworkIpAddresses.length; i++) {\n"
    "  here.appendChild(document.createTextNode(NetworkIpAddresses[i].Address));\n"
    "  here.appendChild(document.createElement('br'));\n"
    "}\n"
    "var now = new Date(); here.appendChild(document.createTextNode(now.toLocaleString()));\n"
    "</script></font></td></tr></table>\n"
    "<script language=\"JavaScript\">\n"
    "if (window.name != 'vekheader' && window.name != 'vekdata') {\n"
    "document.write('<center><a href=\"/\"><!=DeviceHome>Device Home<!/DeviceHome></a> | '\n"
    " + '<a href=\"javascript:history.back()\"><!=PreviousPage>Previous Page<!/PreviousPage></a></center>');\n"
    "}\n"
    "</script>\n"
    "<!.StringHttpRequest=Response>\n"
    "<hr><font size=1 face=Arial><!=Version>HTTP Server Version<!/Version> <!.StringWorkingSet=HTTPServerVersion>"
    "<br><!.SystemNotice></font>\n"
    "</body></html>\n";

}  // namespace

const char* StatusPageTemplate() { return statusPage; }

// Returns the template in either case; a null text leaves Response as it was, so an earlier text
// stays in place. The text is not merged here: it has to remain in the request until the template
// is expanded. The returned page is constant static storage, shared by all requests and not to be
// freed.
const char* SetStatusForm(HTTPRequest* request, const char* text) {
    if (request && text) {
        int root = request->ws->MemoryRoot;
        TzkWexoReplaceString(&request->Response, text, &root, &request->MemoryGroup, "statuspage", __LINE__);
    }
    return statusPage;
}
