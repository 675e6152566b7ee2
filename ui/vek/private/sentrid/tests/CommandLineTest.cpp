// The option reader in the process: errors, accepted values, what it leaves
// in commandLine and languageCode, and the usage text.
#include "ui/vek/private/sentrid/cli/CommandLine.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "ui/vek/private/sentrid/cli/Language.h"
#include "ui/vek/private/sentrid/cli/ProgramLocation.h"

#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Feeds argument lists to the option reader and checks what it returns, throws and writes. Read
// builds an argv, resets the global commandLine and turns a JvrError into an Outcome, so one loop
// can check failures like any other result. The reader's results land in the options object, the
// globals commandLine and languageCode, and the help stream. Read does not clear the options, so
// tables of cases take a fresh object for each read.
struct Outcome {
    bool raised = false;
    std::string caption;
    std::string details;
    // Stays Complete when the reader throws, because the assignment is never reached, so it means
    // something only while raised is false.
    ArgumentsRead read = ArgumentsRead::Complete;
    std::string help;
};

// Reads the arguments as main does, after argument 0 "sentrid".
Outcome Read(std::vector<std::string> arguments, CommandLineOptions& options) {
    // Must come before the pointers are taken: inserting moves the strings, and pointers to their
    // characters would dangle.
    arguments.insert(arguments.begin(), "sentrid");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    // Ends argv with a null as main's is, but the count passed below comes from arguments and
    // leaves it out: {"-l"} gives 2.
    argv.push_back(nullptr);
    // The reader extends this global with the words it is given, so without the reset a second
    // read would continue the first one's text.
    commandLine = "sentrid";
    Outcome outcome;
    std::ostringstream help;
    try {
        outcome.read = ReadArguments(static_cast<int>(arguments.size()), argv.data(), options, help);
    } catch (const JvrError& error) {
        outcome.raised = true;
        outcome.caption = error.GetCaption();
        outcome.details = error.GetDetails();
    }
    outcome.help = help.str();
    return outcome;
}

class CommandLine : public ::testing::Test {
protected:
    ScratchDir scratch;
    CommandLineOptions options;
    // Reads with -l or -L change the language of the whole process; English is put back for the
    // tests that follow.
    void TearDown() override { SetProgramLanguage("en"); }
    std::string Existing(const std::string& name) { return scratch.Write(name, "<survey/>"); }
};

// Schedules are cut into minute, hour, day, month and weekday, each two digits or one star.
// "0000011300" is 00 00 01 13 00 and fails on month 13, "000001*07" fails on weekday 7, and
// "0023*1**" fails because "1*" is no field. "XX" is reported as "xx", since the code is lowered
// before it is checked.
TEST_F(CommandLine, ErrorsNameTheirCaptionAndDetails) {
    std::string old = Existing("old.xml");
    std::string missing = scratch.File("missing.xml");
    struct Case {
        std::vector<std::string> arguments;
        const char* caption;
        std::string details;
    } cases[] = {
        {{"-l", "xx"}, "Invalid language code", "xx"},
        {{"-l", "XX"}, "Invalid language code", "xx"},
        {{"-l", "f"}, "Invalid language code", "f"},
        {{"-l"}, "Missing language code", ""},
        {{"-v", "0"}, "Invalid verbosity argument", "0"},
        {{"-v", "6"}, "Invalid verbosity argument", "6"},
        {{"-v", "03"}, "Invalid verbosity argument", "03"},
        {{"-v"}, "Missing verbosity argument", ""},
        {{"-s", "0023**"}, "Invalid schedule argument", "0023**"},
        {{"-s", "6023***"}, "Invalid schedule argument", "6023***"},
        {{"-s", "0024***"}, "Invalid schedule argument", "0024***"},
        {{"-s", "0000011300"}, "Invalid schedule argument", "0000011300"},
        {{"-s", "000001*07"}, "Invalid schedule argument", "000001*07"},
        {{"-s", "0023*1**"}, "Invalid schedule argument", "0023*1**"},
        {{"-s"}, "Missing schedule argument", ""},
        {{"-t", "-o", "x"}, "Cannot mix -t and -o arguments", ""},
        {{"-o", "x", "-t"}, "Cannot mix -t and -o arguments", ""},
        {{"-o"}, "Missing output filename argument", ""},
        {{"-c", missing}, "Input file does not exist", missing},
        {{"-c", old, missing}, "Input file does not exist", missing},
        {{"-c"}, "Missing compare argument", ""},
        {{"a", "b"}, "Ivalid argument", "a"},
        {{"-rq", "", "now"}, "Ivalid argument", ""},
        // Errors end the reading at once: the bad -v comes before the help.
        {{"-v", "9", "-h"}, "Invalid verbosity argument", "9"},
        // An option's value is the next argument whatever it looks like.
        {{"-l", "-h"}, "Invalid language code", "-h"},
    };
    for (const Case& c : cases) {
        // A shared object would carry -t or -o from one case into the next and raise the mixing
        // error there.
        CommandLineOptions fresh;
        Outcome outcome = Read(c.arguments, fresh);
        std::string what = c.arguments.empty() ? "" : c.arguments[0] + " ...";
        EXPECT_TRUE(outcome.raised) << what;
        EXPECT_EQ(c.caption, outcome.caption) << what;
        EXPECT_EQ(c.details, outcome.details) << what;
        EXPECT_EQ("", outcome.help) << what;
    }
}

// Help ends the reading where it stands: "-h -v 9" raises nothing, though "-v 9 -h" is an error.
TEST_F(CommandLine, HelpWritesTheUsageTextAndEndsTheReading) {
    for (std::vector<std::string> arguments : std::vector<std::vector<std::string>>{
             {"-h"}, {"-H"}, {"-?"}, {"-rq", "-h"}, {"-h", "-x"}, {"-h", "-v", "9"}}) {
        CommandLineOptions fresh;
        Outcome outcome = Read(arguments, fresh);
        EXPECT_FALSE(outcome.raised) << arguments[0] << ": " << outcome.caption;
        EXPECT_EQ(ArgumentsRead::HelpShown, outcome.read) << arguments[0];
        EXPECT_EQ(std::string(usageText) + "\n", outcome.help);
    }
    // The added 1 counts the terminating zero, so the text itself has 1643 characters.
    EXPECT_EQ(1644u, std::string(usageText).size() + 1);
    EXPECT_EQ(0u, std::string(usageText).find("Syntax: sentrid [options]\nValid options:\n\n-l languageCode"));
    // The expected ending is 25 characters long, its two newlines included.
    EXPECT_EQ("-? , -h   Display help.\n\n", std::string(usageText).substr(std::string(usageText).size() - 25));
}

TEST_F(CommandLine, AcceptedValues) {
    Outcome outcome = Read({"-s", "0023***junk", "-v", "3", "-o", "out.xml", "-f", "-rc", "-w", "-k", "NOW",
                            "AnySystem", "-u", "-RQ"},
                           options);
    ASSERT_FALSE(outcome.raised) << outcome.caption;
    // Reading stops after the fifth field, so "junk" is ignored; leading zeros go, and 00 becomes
    // 0.
    EXPECT_EQ("0 23 * * *", options.schedule);
    EXPECT_EQ(3, options.verbosity);
    EXPECT_TRUE(options.outputFileGiven);
    EXPECT_EQ(GetStartDirectory() + "/out.xml", options.outputFile) << "the caller's file";
    EXPECT_TRUE(options.overwrite);
    // Both -rc and -RQ are given; the later one decides, in either letter case.
    EXPECT_EQ("quicktest", options.testMode);
    EXPECT_TRUE(options.startDaemon && options.stopDaemon && options.foreground && options.anySystem &&
                options.unschedule);
    EXPECT_FALSE(options.terminalOutput || options.compare);

    struct ScheduleCase {
        const char* text;
        const char* fields;
    } schedules[] = {
        {"0023***", "0 23 * * *"},
        {"5907311206", "59 7 31 12 6"},
        {"*****", "* * * * *"},
        {"000101**", "0 1 1 * *"},
    };
    // "5907311206" splits into 59 07 31 12 06 and gives "59 7 31 12 6".
    for (const ScheduleCase& c : schedules) {
        CommandLineOptions fresh;
        ASSERT_FALSE(Read({"-s", c.text}, fresh).raised) << c.text;
        EXPECT_EQ(c.fields, fresh.schedule) << c.text;
    }
}

TEST_F(CommandLine, LanguageCodeAndCommandLineAsTyped) {
    Outcome outcome = Read({"-L", "FR"}, options);
    ASSERT_FALSE(outcome.raised) << outcome.caption;
    // The line keeps the letter case as typed, while languageCode is lowered.
    EXPECT_EQ("sentrid -L FR", commandLine);
    EXPECT_EQ("fr", languageCode);

    CommandLineOptions again;
    outcome = Read({"-l", "french", "-v", "4", "word"}, again);
    EXPECT_TRUE(outcome.raised);
    // The read fails on "word", yet the language set before it and the whole typed line remain.
    EXPECT_EQ("french", languageCode);
    EXPECT_EQ("sentrid -l french -v 4 word", commandLine);
}

TEST_F(CommandLine, CompareTakesASecondFileThatIsNoOption) {
    std::string old = Existing("old.xml");
    Existing("now");
    // The working directory belongs to the whole process, so it is saved here and restored at the
    // end.
    char saved[4096];
    ASSERT_TRUE(getcwd(saved, sizeof saved));
    ASSERT_EQ(0, chdir(scratch.path.c_str()));

    // The names are the caller's: main remembers the directory it was
    // started in before it changes into the program's.
    RememberStartDirectory();
    std::string caller = GetStartDirectory();
    // From here "old.xml" no longer resolves against the working directory, so the reader finds it
    // only through the remembered one.
    ASSERT_EQ(0, chdir("/"));
    CommandLineOptions twoFiles;
    Outcome outcome = Read({"-c", "old.xml", "now"}, twoFiles);
    EXPECT_FALSE(outcome.raised) << outcome.caption;
    EXPECT_EQ(caller + "/old.xml", twoFiles.compareFile1);
    EXPECT_EQ(caller + "/now", twoFiles.compareFile2);
    EXPECT_EQ("old.xml", twoFiles.compareTyped1) << "as typed, for the marks";
    EXPECT_EQ("now", twoFiles.compareTyped2);
    // "now" is also a word of its own that asks for the foreground; taken as the second file, it
    // must not act as that too.
    EXPECT_FALSE(twoFiles.foreground);

    CommandLineOptions oneFile;
    outcome = Read({"-c", "old.xml", "-t"}, oneFile);
    EXPECT_FALSE(outcome.raised) << outcome.caption;
    EXPECT_TRUE(oneFile.compare);
    // "-t" follows the first file but is an option, so it is not taken as the second file.
    EXPECT_EQ("", oneFile.compareFile2);
    EXPECT_TRUE(oneFile.terminalOutput);

    // The remembered directory is process-wide as well and would alter how later reads resolve
    // relative names.
    ForgetStartDirectory();
    ASSERT_EQ(0, chdir(saved));
}

}  // namespace
