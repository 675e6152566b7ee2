// tzkev: shows and writes the ROM environment variables from the shell.
//   tzkev EVNAME                       one variable; TEST the test list;
//                                      ALL or FALL the listing document
//   tzkev EVNAME 0                     writes the variable with length 0
//   tzkev EVNAME NumberOfBytes VALUE   writes VALUE as text, or as
//                                      NumberOfBytes bytes of hexadecimal
//                                      digits after "0x"
// Every run ends with exit status 0; failures show in the messages.
#include "Utils/tzkev/TzkevCommand.h"

int main(int argc, char** argv) {
    RunTzkev(argc, argv);
    return 0;
}
