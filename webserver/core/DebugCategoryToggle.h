// Shared by the category helpers and the console.
#pragma once

// Toggles the first category whose name begins with the text less its last
// character (a line end); returns its bit number, or -1 for no match.
int ToggleCategoryLine(const char* text);
// Every category as "%-13s is %s\n".
void PrintCategoryStates();
