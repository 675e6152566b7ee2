// What the template engine keeps for one request (HTTPRequest::Memo): the
// file found for each path searched, the text of each small template read,
// and the number of expansions made.
#pragma once

#include "webserver/services/templates/TemplateFiles.h"

#include <string>
#include <unordered_map>
#include <utility>

struct TemplateMemo {
    std::unordered_map<std::string, std::pair<std::string, TemplateSearchResult>> found;
    std::unordered_map<std::string, std::string> texts;
    unsigned expansions = 0;
};

// The request's memo, made on first use.
TemplateMemo* MemoOf(HTTPRequest* request);
