// The pages the diagnostics dispatch writes itself: each a whole HTML text,
// one line after another, every line ending with a newline unless said.
#pragma once

#include <string>
#include <vector>

// The page shown while the hardware identification is below 100 percent:
// it reloads itself after a second and shows the progress P and the
// component C being identified (HTML-escaped; "lib" in front and ".so..."
// behind are left out). German and Japanese forms by the languages given.
std::string LoadingPage(long percent, const std::string& component, const std::string& bootLanguage,
                        const std::string& language);
// The component name as the Loading page shows it.
std::string LoadingComponentName(const std::string& currentComponent);

// The start window's page: sends its opener to the main page and closes;
// without an opener it goes to the main page itself.
std::string DiagStartPage();
// The test menu's answer while a job runs: the Status tab and its menu.
std::string StatusRedirectPage();
// The answer to a posted management-log note (one line, no newline).
std::string HvlEntryClosePage();
// The answer to a posted save: which verification page the data frame gets.
std::string FileSaveAnswerPage(bool fileExisted);
// The answer to a refused save-as name: the BadFormat tag's alert, then
// back to the save-as page (expanded with the page-tag table).
std::string BadFileNamePage();
// The answer to a save on the server for anyone but a local administrator:
// its text, and the error page that tells it.
std::string LocalAdministratorOnlyText();
std::string LocalAdministratorOnlyPage();
// The refusal of what only the administrator may do (an untranslated text
// of administratoronly, RequestOrigin.h): the error page that tells it.
std::string AdministratorOnlyPage(const char* refused);
// The error page with the lines of its body as text (HTML-escaped, so that
// no markup or tag in them takes effect): a JvrError's caption and details,
// or another exception's text; then a "Back" link to the page that led here.
std::string ErrorPage(const std::vector<std::string>& bodyLines);
// The answer to a request that would act without coming from a page of this
// server: its text, and the error page that tells it.
// The refusal of a request that may not act, with its cause (what the
// request lacked, RefusalCauseOf) after the sentence.
std::string RefusedRequestText(const std::string& cause);
std::string RefusedRequestPage(const std::string& cause);
