// tzkev's command line: one ev object, the name and value work buffers,
// and the action that the number of arguments chooses.
#include "Utils/tzkev/TzkevCommand.h"

#include "Utils/bootcd/ev.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Turns the argument count into one of a few actions on a single ev object. The name is cut to the
// buffer and upper-cased before the switch, so the cases that use it see the same form. The
// writing cases first load the object with name and value or length, then write it, then display
// it. A refused argument leads to the usage text on stderr and leaves before the write.
const size_t nameRoom = 128;
const int valueRoom = 130;

void Usage() {
    std::fputs("\nUsage: tzkev EVNAME [NumberOfBytes  [[0x]number string  ] || [char string]]\n", stderr);
    std::fflush(stderr);
}

// Turns one digit character into its value without checking that it is a hexadecimal digit. 'a'
// (0x61) is masked to 0x41, less 0x30 gives 17, less 7 gives 10. 'z' gives 35 the same way, so
// "zz" becomes 35 * 16 + 35 = 595, cut to the byte 0x53.
unsigned char Nibble(unsigned char c) {
    if (c > 0x5F)
        c &= 0x5F;
    c = static_cast<unsigned char>(c - 0x30);
    if (c > 9)
        c = static_cast<unsigned char>(c - 7);
    return c;
}

}  // namespace

void toUppercase(char* text) {
    for (; text && *text; ++text) {
        signed char c = static_cast<signed char>(*text);
        // The signed comparison sends bytes above 0x7F to the second branch, since they are
        // negative: 0xE9 & 0x20 leaves a space.
        if (c > 0x5F)
            c = static_cast<signed char>(c & 0x5F);
        else if (c <= 0x1F)
            c = static_cast<signed char>(c & 0x20);
        *text = static_cast<char>(c);
        // The mask may just have made this character a NUL; without the break the loop would step
        // over it and go on into the bytes behind.
        if (!*text)
            break;
    }
}

bool DecodeHexValue(const char* digits, int count, unsigned char* bytes, int room) {
    // The sign is tested first, because a negative count cast to size_t would become huge.
    if (!digits || count < 0 || count > room || std::strlen(digits) < 2 * static_cast<size_t>(count))
        return false;
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(Nibble(static_cast<unsigned char>(digits[2 * i])) * 16 +
                                              Nibble(static_cast<unsigned char>(digits[2 * i + 1])));
    return true;
}

void RunTzkev(int argc, char** argv) {
    ev variables;
    std::vector<char> nameWork(nameRoom, 0);
    std::vector<unsigned char> valueWork(valueRoom, 0);
    if (argc >= 2) {
        // Copies at most 127 characters, so the last zero of the buffer stays as the terminator of
        // an overlong name.
        std::strncpy(nameWork.data(), argv[1], nameRoom - 1);
        toUppercase(nameWork.data());
    }
    char* name = nameWork.data();

    switch (argc) {
    case 1: Usage(); break;
    case 2:
        if (std::strcmp(name, "TEST") == 0) {
            variables.displayEVTestList();
        } else if (std::strcmp(name, "FALL") == 0 || std::strcmp(name, "ALL") == 0) {
            variables.listAllEVs();
        } else {
            variables.setName(name);
            variables.displayEV(stdout);
        }
        break;
    case 3:
        if (argv[2][0] != '0') {
            Usage();
            break;
        }
        variables.setLength(std::atoi(argv[2]));
        variables.setName(name);
        variables.writeEV();
        variables.displayEV(stdout);
        break;
    case 4: {
        variables.setName(name);
        int count = std::atoi(argv[2]);
        const char* text = argv[3];
        // Only a lower-case "0x" selects hexadecimal; anything else is stored as text.
        if (text[0] == '0' && text[1] == 'x') {
            if (!DecodeHexValue(text + 2, count, valueWork.data(), valueRoom)) {
                Usage();
                break;
            }
            variables.setValue(valueWork.data(), count);
        } else {
            // The byte count plays no part for text: "9" with "ENG" still stores three bytes.
            variables.setValue(reinterpret_cast<const unsigned char*>(text));
        }
        variables.writeEV();
        variables.displayEV(stdout);
        break;
    }
    default:
        // Prints arguments 1 to 4, which exist from argc 5 on; later ones are left out and empty
        // ones among 2 to 4 are skipped.
        std::printf("default %d %s", argc, argv[1]);
        for (int i = 2; i <= 4; ++i)
            if (argv[i][0])
                std::printf(" %s", argv[i]);
        std::printf("\n");
        break;
    }
    std::fflush(stdout);
}
