// tzkhwd's order of work and its document (see HardwareDocument.h).
#include "Utils/tzkhwd/HardwareDocument.h"

#include "Utils/tzkhwd/BaseSystem.h"
#include "Utils/bootcd/BootCdText.h"
#include "platform/outside/FixedPath.h"
#include "Utils/tzkhwd/Language.h"
#include "Utils/tzkhwd/PCIinfo.h"
#include "Utils/tzkhwd/SharedStorage.h"
#include "Utils/bootcd/ev.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Gathers facts about the server from BaseSystem, the ROM variables and PCIinfo and writes them as
// one XML document. RunTzkhwd drives the run in a fixed order: options, server identity, boot
// order, language, operating system, then the device sections that PCIinfo adds to the same
// stream. One ev object serves for the variables, so its name must be set again before a different
// one is read. A missing language or operating system is replaced by a default after a console
// message and a wait for Enter, and the run goes on.
const char* const outputFile = "/root/tresko/kvhwd.xml";
const char* const versionLine = "tzkhwd ver 0.2.0-1\n";
const char* const cdVersion = "06.00.01";
const char* const defaultLanguage = "ENGUSAus  ";
const char* const defaultOs = "0506";

struct Options {
    int debug = 0;
    int tests = 0;
    bool stop = false;
};

Options ReadOptions(int argc, char** argv) {
    Options options;
    // With no arguments, or with more than five, nothing is parsed and the defaults stand.
    if (argc < 2 || argc > 6)
        return options;
    for (int i = 1; i < argc && !options.stop; ++i) {
        const char* argument = argv[i];
        // Only the first seven characters are compared, so the level follows directly: "--debug9"
        // gives 9 and "--debugA" gives 10. A bare "--debug" passes its terminator to sfAtoI and
        // gives 0.
        if (std::strncmp(argument, "--debug", 7) == 0) {
            options.debug = sfAtoI(argument[7]);
        } else if (std::strcmp(argument, "--test") == 0) {
            ++options.tests;
        } else if (std::strcmp(argument, "--help") == 0) {
            std::fputs(versionLine, stdout);
            std::fputs("         -v displays v\nersion of dorvix \n", stdout);
            std::fputs("         --test  suspends actual write to the hard drive\n", stdout);
            std::fputs("         --help Displays this information.\n", stdout);
            options.stop = true;
        } else if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-v") == 0) {
            std::fputs(versionLine, stdout);
            options.stop = true;
        }
    }
    return options;
}

// Writes a line to the document and, when `echo`, to the console.
void Put(FILE* out, bool echo, const std::string& line) {
    if (out)
        std::fputs(line.c_str(), out);
    if (echo)
        std::fputs(line.c_str(), stdout);
}

std::string Format(const char* format, const std::string& value) {
    // The "%s" loses its two characters when it is replaced, so format plus value plus one byte
    // covers the result and its terminator; the resize drops the unused bytes. `format` must take
    // exactly one string.
    std::string text(std::strlen(format) + value.size() + 1, '\0');
    int length = std::snprintf(&text[0], text.size(), format, value.c_str());
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

void UnknownServer(const char* model) {
    std::printf("    The server ID is  %s. \n", model);
    WaitForEnter();
}

}  // namespace

int sfAtoI(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    return 0;
}

void RunTzkhwd(int argc, char** argv) {
    // The document is written whole into a temporary file beside it and put
    // in place at the end; the file itself is emptied first, so that an early
    // end (--help, --version) leaves an empty document.
    const std::string path = FixedPath(outputFile);
    // The process ID keeps two runs from sharing a temporary file, and staying in the target's
    // directory lets rename put it in place in one step.
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    if (FILE* empty = std::fopen(path.c_str(), "w"))
        std::fclose(empty);
    else
        std::fputs("KVHWD failed to open. \n", stderr);
    Options options = ReadOptions(argc, argv);
    std::fflush(stdout);
    if (options.stop)
        return;
    const int debug = options.debug;
    if (debug > 0) {
        std::printf("###    Debug Mode %d  ###\n", debug);
        std::fputs("## ", stdout);
        std::fputs(versionLine, stdout);
    }
    // If this fails, `out` stays null and the run still goes through its checks and console
    // messages; Put and PCIinfo accept a null stream.
    FILE* out = std::fopen(temporary.c_str(), "w");
    if (!out)
        std::fputs("KVHWD failed to open. \n", stderr);

    BaseSystem system;
    system.setDebug(debug);
    char id[9] = {};
    system.getSystemID(id);
    // The last four of the eight ID characters form the model, which is the key for the support
    // file: "ABCD1234" gives "1234".
    char model[5] = {id[4], id[5], id[6], id[7], '\0'};
    char name[BaseSystem::nameRoom] = {};
    bool known = system.getSystemName(model, name);
    // An unknown server does not end the run; after Enter the document is still written.
    if (!known) {
        std::fputs("This server has an unkown ID and is not supported by this CD.\n", stdout);
        UnknownServer(model);
    }

    bool echo = debug > 8;
    Put(out, false, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    Put(out, false,
        "<ServerSystem xmlns:xsi=\"http://www.w3.org/2000/10/XMLSchema-instance\" "
        "xsi:noNamespaceSchaemaLocation=\"./kvhwd.xsd\">\n");
    Put(out, echo, Format("<Kelvora KVVersion=\"%s\">\n", cdVersion));
    Put(out, echo, Format("  <systemid>%s</systemid> \n", ElementText(model)));

    const char* level = system.getSystemSupportLevel();
    if (known && std::strcmp(level, "X") == 0) {
        std::fputs("This server is not on the supported list for this CD.\n", stdout);
        UnknownServer(model);
    }
    // A model that begins and ends with a small f, such as "f00f", gets a fixed test name in place
    // of the looked-up one.
    if (model[0] == 'f' && model[3] == 'f')
        Put(out, echo, "  <servername>Unsupported System TEST CASE</servername>\n");
    else
        Put(out, echo, Format("  <servername>%s</servername>\n", ElementText(name)));
    Put(out, false, Format("  <support>%s</support>\n", ElementText(level)));
    Put(out, echo, "  <ram>" + std::to_string(system.getRamSize()) + "</ram>\n");
    char rom[32] = {};
    system.getROMInfo(rom);
    Put(out, echo, Format("  <rom>%s</rom>\n", ElementText(rom)));
    Put(out, echo, "  <sharedstoragepresent>" + std::to_string(CheckForNonBootVoskel()) + "</sharedstoragepresent>\n");

    ev variables;
    variables.setDebug(debug);
    char bootOrder[17] = {};
    char text[2 * ev::bufferSize + 2] = {};
    variables.setName("TKHORD");
    if (variables.getEVbyName()) {
        variables.getValueInASCII(text);
        // Only the first 16 characters are kept for PCIinfo, which takes the boot controller's
        // bus, device and function from characters 10 to 13. When the variable cannot be read,
        // `bootOrder` stays all NUL and no boot location is formed.
        std::memcpy(bootOrder, text, 16);
        bootOrder[16] = '\0';
        if (debug == 15)
            variables.displayEV(stdout);
        Put(out, debug == 15, Format("  <primarycontroller>%s</primarycontroller>\n", ElementText(bootOrder)));
    }

    char language[languageTextRoom] = {};
    int languageIndex = -1;
    if (getQSCULanguage(variables, language, languageIndex) > 0) {
        Put(out, false, Format("  <language>%s</language>\n", ElementText(language)));
    } else {
        std::fputs("Error: This was a problem finding NVRAM values for Language/Country.\n", stdout);
        std::fputs("          Verify that you have used Qorvanel and \n", stdout);
        std::fputs("          selected a language.\n", stdout);
        WaitForEnter();
        Put(out, false, Format("  <language>%s</language>\n", defaultLanguage));
    }

    variables.setName("TKHOS");
    // `text` may still hold the boot order; clearing it keeps old characters from being read as
    // part of the operating system value.
    std::memset(text, 0, sizeof text);
    if (variables.getEVbyName()) {
        variables.getValueInASCII(text);
        if (text[1] >= '1' && text[1] <= '9') {
            // The two halves of the value change places: "0605" is written as "0506", the same
            // form as the default. The check above accepts it because its second character, 6,
            // lies between 1 and 9.
            const char os[5] = {text[2], text[3], text[0], text[1], '\0'};
            Put(out, false, Format("  <supportedos>%s</supportedos>\n", ElementText(os)));
        } else {
            std::fputs("Error:  This was a problem finding NVRAM values for Operating System.\n", stdout);
            std::fputs("           Verify that you have used Qorvanel and \n", stdout);
            std::printf("            selected an Operating System. [%c%c%c]\n", text[0], text[1], text[2]);
            WaitForEnter();
            Put(out, false, Format("  <supportedos>%s</supportedos>\n", defaultOs));
        }
    } else {
        std::fputs("Error:   This was a problem with the NVRAM settings.\n", stdout);
        std::fputs("                     Verify that you have used Qorvanel and \n", stdout);
        std::fputs("                     selected an Operating System.\n", stdout);
        WaitForEnter();
        Put(out, false, Format("  <supportedos>%s</supportedos>\n", defaultOs));
    }

    bool trace = debug >= 15 && debug <= 20;
    if (out)
        std::fflush(out);
    if (trace)
        std::fputs("## 01. create PCIinfo class   \n", stdout);
    { PCIinfo devices(out, bootOrder, debug); }
    if (trace) {
        std::fputs("## 02. PtrName1 check   \n", stdout);
        std::fputs("## 03. close class PCIinfo   \n", stdout);
        std::fputs("## 04. fp check   \n", stdout);
        std::fputs("## 05. PtrName1 check #2  \n", stdout);
        std::fputs("## 06. PtrValue1 check   \n", stdout);
        std::printf("## 07. check pointer   %s \n", path.c_str());
        std::printf("## 08. open  %s \n", path.c_str());
        std::printf("## 09. xmlEnd(%s) \n", path.c_str());
    }
    Put(out, debug > 12, "</Kelvora>\n");
    Put(out, debug > 12, "</ServerSystem>\n");
    if (trace)
        std::printf("## 10. close   %s \n", path.c_str());
    if (out) {
        bool written = std::fflush(out) == 0 && !std::ferror(out);
        // fclose stands first so that it runs even after a failed flush; with the operands
        // exchanged the stream would then stay open.
        written = std::fclose(out) == 0 && written;
        // rename is tried only on a completely written file. If either step fails, the temporary
        // file is removed and the document stays as the start of the run left it, empty.
        if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
            std::fputs("KVHWD failed to open. \n", stderr);
            std::remove(temporary.c_str());
        }
    }
    std::fflush(stdout);
}
