// The language that the ROM's setup utility stored for the boot CD: the
// number in "TKHRBL" (written back as the language's code into "TKHLN"),
// else the code already in "TKHLN".
#pragma once

class ev;

// Room of the text the helpers fill: they clear and fill its first 40
// bytes and keep it terminated.
const int languageTextRoom = 41;

// The language number 1 to 6 and its code in `text`; -1 when none is found
// (`text` then holds what "TKHLN" held, if anything). `index` becomes the
// language's index 0 to 5, or -1.
int getQSCULanguage(ev& variables, char* text, int& index);
int getSysconfigLanguage(ev& variables, char* text, int& index);
