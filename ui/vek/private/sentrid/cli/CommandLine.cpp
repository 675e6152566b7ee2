// The option reader: one row per option word.
#include "ui/vek/private/sentrid/cli/CommandLine.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "ui/vek/private/sentrid/cli/Language.h"
#include "framework/Mutex.h"
#include "ui/vek/private/sentrid/cli/ProgramLocation.h"
#include "xml/TextHelpers.h"

#include <cctype>
#include <ostream>

// Turns the program's arguments into CommandLineOptions. ReadArguments takes one word at a time
// from an ArgumentCursor, looks it up in the option table and calls the row's reader, which may
// take further arguments as values. The readers mostly just set fields, but the language and debug
// ones change process-wide state as soon as they are read. Errors in values are raised at once,
// while an unknown word is remembered and raised only at the end. Taking an argument also adds it
// to commandLine, so that text shows how far the reading got.
int main_argc = 0;
char** main_argv = nullptr;
std::string commandLine;

namespace {

// The arguments not read yet; everything taken is appended to commandLine.
class ArgumentCursor {
public:
    ArgumentCursor(int argc, char** argv) : argc(argc), argv(argv) {}

    bool HasMore() const { return next < argc; }
    // Looks without advancing or adding to commandLine. Like Take, it needs HasMore to be true
    // first.
    const char* Peek() const { return argv[next]; }
    std::string Take() {
        std::string argument = argv[next++];
        commandLine += " " + argument;
        return argument;
    }
    // The option's value; raises `missing` when the arguments are used up.
    std::string TakeValue(const char* missing) {
        if (!HasMore())
            throw JvrError(missing, "");
        return Take();
    }

private:
    int argc;
    char** argv;
    // Index 0 holds the program's own name, so reading starts behind it.
    int next = 1;
};

enum class Next { Read, Stop };

Next Language(ArgumentCursor& arguments, CommandLineOptions&, std::ostream&) {
    std::string code = arguments.TakeValue("Missing language code");
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char outside ASCII can have.
    for (char& c : code)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!IsSupportedLanguage(code))
        throw JvrError("Invalid language code", code);
    SetProgramLanguage(code);
    return Next::Read;
}

Next Verbosity(ArgumentCursor& arguments, CommandLineOptions& options, std::ostream&) {
    std::string level = arguments.TakeValue("Missing verbosity argument");
    // Exactly one digit is accepted: "3" becomes 3, while "6", "05" and an empty value are
    // refused.
    if (level.size() != 1 || level[0] < '1' || level[0] > '5')
        throw JvrError("Invalid verbosity argument", level);
    options.verbosity = level[0] - '0';
    return Next::Read;
}

// "mmhhddMMDD": five fields, each "*" or two digits; what follows the fifth
// field is not read.
std::string ScheduleFields(const std::string& text) {
    struct Field {
        int lowest, highest;
    };
    // The ranges stand in the order of the fields: minute, hour, day, month, weekday. The weekday
    // takes two digits like the others, so 6 is written "06".
    const Field fields[] = {{0, 59}, {0, 23}, {1, 31}, {1, 12}, {0, 6}};
    std::string result;
    std::string::size_type at = 0;
    for (const Field& field : fields) {
        std::string part;
        // A star uses up one character and a number two, so the position depends on what came
        // before. "3002**01" is read as 30, 02, *, * and 01 and gives "30 2 * * 1".
        if (at < text.size() && text[at] == '*') {
            part = "*";
            at += 1;
        } else if (at + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) &&
                   std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
            // The length test above guarantees a second digit, so a lone digit at the end is
            // refused, not read past the end.
            int number = (text[at] - '0') * 10 + (text[at + 1] - '0');
            if (number < field.lowest || number > field.highest)
                throw JvrError("Invalid schedule argument", text);
            // Going through a number drops the leading zero: "05" becomes "5".
            part = std::to_string(number);
            at += 2;
        } else {
            throw JvrError("Invalid schedule argument", text);
        }
        result += (result.empty() ? "" : " ") + part;
    }
    return result;
}

Next Schedule(ArgumentCursor& arguments, CommandLineOptions& options, std::ostream&) {
    options.schedule = ScheduleFields(arguments.TakeValue("Missing schedule argument"));
    return Next::Read;
}

Next Unschedule(ArgumentCursor&, CommandLineOptions& options, std::ostream&) {
    options.unschedule = true;
    return Next::Read;
}

// FILE1, and FILE2 when FILE1 exists and the next argument does not begin
// with "-"; both must be readable.
Next Compare(ArgumentCursor& arguments, CommandLineOptions& options, std::ostream&) {
    options.compare = true;
    options.compareTyped1 = arguments.TakeValue("Missing compare argument");
    // Both forms are kept: the resolved name opens the file, the typed one appears in messages.
    options.compareFile1 = FromStartDirectory(options.compareTyped1);
    // Cleared so that a repeated -c with a single file does not keep FILE2 from the earlier one.
    options.compareTyped2.clear();
    options.compareFile2.clear();
    if (!FileExists(options.compareFile1))
        throw JvrError("Input file does not exist", options.compareTyped1);
    // Only a leading "-" marks the next argument as an option here, so a word such as "now"
    // directly after FILE1 is taken as FILE2.
    if (arguments.HasMore() && arguments.Peek()[0] != '-') {
        options.compareTyped2 = arguments.Take();
        options.compareFile2 = FromStartDirectory(options.compareTyped2);
        if (!FileExists(options.compareFile2))
            throw JvrError("Input file does not exist", options.compareTyped2);
    }
    return Next::Read;
}

// Shared by the readers of -t and -o. Each checks the other's flag, so the mix is refused in
// either order.
const char* const mixedOutputs = "Cannot mix -t and -o arguments";

Next Terminal(ArgumentCursor&, CommandLineOptions& options, std::ostream&) {
    if (options.outputFileGiven)
        throw JvrError(mixedOutputs, "");
    options.terminalOutput = true;
    return Next::Read;
}

Next Output(ArgumentCursor& arguments, CommandLineOptions& options, std::ostream&) {
    if (options.terminalOutput)
        throw JvrError(mixedOutputs, "");
    // The value is taken before the flag is set; a missing file name raises and leaves
    // outputFileGiven as it was.
    options.outputFile = FromStartDirectory(arguments.TakeValue("Missing output filename argument"));
    options.outputFileGiven = true;
    return Next::Read;
}

Next Overwrite(ArgumentCursor&, CommandLineOptions& options, std::ostream&) {
    options.overwrite = true;
    return Next::Read;
}

Next QuickTest(ArgumentCursor&, CommandLineOptions& options, std::ostream&) {
    // This string is the key of the job table in the unattended run, so both must change together.
    // A later -rc replaces it.
    options.testMode = "quicktest";
    return Next::Read;
}

Next CompleteTest(ArgumentCursor&, CommandLineOptions& options, std::ostream&) {
    options.testMode = "completetest";
    return Next::Read;
}

Next StartDaemon(ArgumentCursor&, CommandLineOptions& options, std::ostream&) {
    options.startDaemon = true;
    return Next::Read;
}

Next StopDaemon(ArgumentCursor&, CommandLineOptions& options, std::ostream&) {
    options.stopDaemon = true;
    return Next::Read;
}

Next Help(ArgumentCursor&, CommandLineOptions&, std::ostream& help) {
    help << usageText << '\n';
    help.flush();
    // Stopping here leaves later arguments unread, and an unknown word seen earlier is not
    // reported: "foo -h" shows the help without an error.
    return Next::Stop;
}

Next Foreground(ArgumentCursor&, CommandLineOptions& options, std::ostream&) {
    options.foreground = true;
    return Next::Read;
}

Next Debug(ArgumentCursor&, CommandLineOptions&, std::ostream&) {
    EnableDebugOutput(true);
    return Next::Read;
}

Next AnySystem(ArgumentCursor&, CommandLineOptions& options, std::ostream&) {
    options.anySystem = true;
    return Next::Read;
}

struct OptionRow {
    const char* word;
    Next (*read)(ArgumentCursor& arguments, CommandLineOptions& options, std::ostream& help);
};

// Words are matched whole, so "-v3" is not read as "-v" with the value 3; the value has to be an
// argument of its own. A new option needs a row here and a reader that takes exactly its own
// values, because whatever it leaves is read as the next option.
const OptionRow optionRows[] = {
    {"-l", &Language},    {"-v", &Verbosity},        {"-s", &Schedule},  {"-u", &Unschedule}, {"-c", &Compare},
    {"-t", &Terminal},    {"-o", &Output},           {"-f", &Overwrite}, {"-rq", &QuickTest}, {"-rc", &CompleteTest},
    {"-w", &StartDaemon}, {"-k", &StopDaemon},       {"-?", &Help},      {"-h", &Help},       {"now", &Foreground},
    {"debug", &Debug},    {"anysystem", &AnySystem},
};

// Returns null for an unknown word; otherwise the row lives in the constant table and stays valid.
const OptionRow* FindOption(const std::string& word) {
    for (const OptionRow& row : optionRows)
        if (compare_nocase(word, row.word) == 0)
            return &row;
    return nullptr;
}

}  // namespace

ArgumentsRead ReadArguments(int argc, char** argv, CommandLineOptions& options, std::ostream& help) {
    ArgumentCursor arguments(argc, argv);
    while (arguments.HasMore()) {
        std::string word = arguments.Take();
        const OptionRow* row = FindOption(word);
        if (!row) {
            // Only the first unknown word is kept for the message; reading goes on so that later
            // options are still handled.
            if (!options.unrecognised)
                options.unrecognised = word;
            continue;
        }
        if (row->read(arguments, options, help) == Next::Stop)
            return ArgumentsRead::HelpShown;
    }
    // Reached only when all arguments have been read, so an invalid value further along is
    // reported in place of the unknown word.
    if (options.unrecognised)
        throw JvrError("Ivalid argument", *options.unrecognised);
    return ArgumentsRead::Complete;
}
