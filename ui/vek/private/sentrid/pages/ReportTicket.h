// The report ticket: a page the user fills in with contact data, showing
// the server's identity and the management-log entries with the
// diagnostic error-log details that belong to them, saved as
// "DiagTicket.html" on the diskette. Touched only under diagWEXOMutex.
#pragma once

#include "webserver/services/templates/PageTemplates.h"

#include <string>
#include <vector>

struct EXTENSION_CONTROL_BLOCK;

// A text buffer with a write position: append writes over what lies there
// (growing the buffer past its end), terminate appends a NUL, read gives
// the text up to the first NUL, rewind moves the position to the start and
// keeps the contents.
class PendingPageText {
public:
    void Append(const std::string& text);
    void Terminate();
    std::string Read() const;
    void Rewind() { position = 0; }

private:
    std::string buffer;
    std::string::size_type position = 0;
};

// The ticket body as last shown, and a save's result message for the next
// ticket page.
extern PendingPageText oss;

// The passed count of the test-log record with the caption; "0" when there
// is none or it is empty.
std::string GetTestPassedCount(const std::string& testCaption);
// True when one of the slots 0 to count-1 contains both texts.
bool AnyEntryContainsBoth(const std::vector<std::string>& texts, size_t count, const std::string& first,
                          const std::string& second);
// "10:5" reads "10:05": a time whose part from the first colon on is one
// digit long gets the missing leading zero.
std::string NormalisedUpdateTime(const std::string& time);

// Page tag: the whole ticket page.
int ReportTicket(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
// POST of "reportticket.htm": writes "DiagTicket.html" on the diskette and
// leaves the outcome's alert for the next ticket page (a write that failed
// names the file and its cause). False when the ticket was not written.
bool ReportTicketPost(const std::string& form);
