// The sentence at the top of a plain view's page: a request that may not
// act and whose page left out what it asked (MarkQueryLeftOut,
// RequestSource.h) gets its HTML page with QueryLeftOutReason right after
// the page's <body> tag, so that the user learns why nothing was done.
#pragma once

#include <string>

struct HTTPRequest;

// The notice as it stands in a page: the reason, escaped, in its own
// paragraph.
std::string QueryLeftOutNotice();

// The same reason for the page's scripts, as a <meta name='queryLeftOut'>
// whose content is the reason: a page of the main window's frames that
// moves into the main window (inmainwindow.js), and the main window's
// frameset itself, show it in the frame that holds the page asked for
// (mainwindow.js).
std::string QueryLeftOutMark();

// The page with the mark right after its <head> tag, where it has one, and
// the notice after its <body> tag (or its <html> tag where it has no body
// tag, or at its start where it has neither); a frameset, which shows no
// text of its own, gets the mark only.
std::string WithQueryLeftOutNotice(const std::string& page);

// For a request marked QueryLeftOut whose reply is a successful HTML page
// (held in memory or a file): the reply becomes the page with the notice,
// kept in memory, its length adjusted. Called before the reply's head goes
// out; any other reply stays as it is.
void AddQueryLeftOutNotice(HTTPRequest* request);
