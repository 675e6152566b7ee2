// The management log of the simulated machine: its start from the profile,
// appended notes in the entry shape the log pages read, and clearing.
#include "platform/jvrcommon/machine/MachineState.h"
#include "xml/XmlObject.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

#include "testsupport/FileRoom.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <string>
#include <thread>
#include <vector>

namespace {

// The scratch directory is declared first because both variables are built from its path. A test
// that writes no profile or state file starts with neither.
class ManagementLog : public ::testing::Test {
protected:
    ScratchDir dir;
    ScopedEnv machine{"SENTRID_MACHINE", dir.File("profile")};
    ScopedEnv state{"SENTRID_STATE_DIR", dir.File("state")};

    // Reads the stored file itself and not qhxHvlGetLog, so a test sees what really reached the
    // state directory.
    static XmlObject Log() {
        std::string text;
        EXPECT_TRUE(ReadMachineStateFile("mgmtlog.xml", text));
        return XmlObject(text);
    }
    // The field's content, found by its caption; its tag must be the
    // same name.
    static std::string Field(const XmlObject& entry, const std::string& caption) {
        // The first child with the caption wins. A field that is there but empty gives "", which
        // stays distinct from the "<missing>" of an absent one.
        for (const XmlObject* field = entry.BeginObjects(); field != entry.EndObjects(); ++field)
            if (field->GetAttributeValue(xmldef::caption) == caption) {
                EXPECT_EQ(field->GetTag(), caption);
                return field->GetContent();
            }
        return "<missing>";
    }
};

TEST_F(ManagementLog, AppendsNumberedNotesAfterTheProfilesEntries) {
    dir.Write("profile/mgmtlog.xml",
              "<hvlLog><hvlEntry index='7' class='6' code='3'><Text caption='Text'>fan failed</Text></hvlEntry>"
              "</hvlLog>");
    // No log is stored yet, so this append starts from the profile's entries. The highest index
    // there is 7, so the two notes get 8 and 9.
    qhxHvlAppend("replaced the fan <ok> & \"done\"");
    // An empty note is still an entry, with its own number and an empty Text field.
    qhxHvlAppend("");
    XmlObject log = Log();
    // The vector holds pointers to elements of the parsed tree, so the tree is kept in a named
    // variable for as long as they are used.
    std::vector<XmlObject*> entries = log.FindObjects(xmldef::hvlEntry);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(Field(*entries[0], "Text"), "fan failed");
    EXPECT_EQ(entries[1]->GetAttributeValue(xmldef::index), "8");
    EXPECT_EQ(entries[1]->GetAttributeValue(xmldef::class_x), "33");
    EXPECT_EQ(entries[1]->GetAttributeValue(xmldef::code), "2");
    EXPECT_EQ(Field(*entries[1], "Text"), "replaced the fan <ok> & \"done\"");
    EXPECT_EQ(Field(*entries[1], "Severity"), "Informational");
    EXPECT_EQ(Field(*entries[1], "count"), "1");
    // "MM/DD/YYYY HH:MM", zero-padded.
    EXPECT_TRUE(
        std::regex_match(Field(*entries[1], "lastUpdate"), std::regex("[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}")));
    // A new entry has been updated once, at its creation, so both times are equal.
    EXPECT_EQ(Field(*entries[1], "initialUpdate"), Field(*entries[1], "lastUpdate"));
    EXPECT_EQ(entries[2]->GetAttributeValue(xmldef::index), "9");
    EXPECT_EQ(Field(*entries[2], "Text"), "");
    // The profile is never written.
    std::ifstream profile(dir.File("profile/mgmtlog.xml"));
    std::string kept((std::istreambuf_iterator<char>(profile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept.find("Maintenance"), std::string::npos);
}

TEST_F(ManagementLog, ClearEmptiesItAndNumberingStartsAgain) {
    dir.Write("profile/mgmtlog.xml", "<hvlLog><hvlEntry index='3'/></hvlLog>");
    // The empty log has to take the place of the profile's. If the next append began from the
    // profile again, it would find index 3 and number its note 4 instead of 1.
    qhxHvlClear();
    EXPECT_TRUE(Log().FindObjects(xmldef::hvlEntry).empty());
    qhxHvlAppend("HVL Cleared");
    XmlObject log = Log();
    std::vector<XmlObject*> entries = log.FindObjects(xmldef::hvlEntry);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->GetAttributeValue(xmldef::index), "1");
}

// A clear that cannot be stored (a child whose files may hold one byte, as
// on a full disk) says so, and the log stays as it was; with room again it
// clears.
TEST_F(ManagementLog, AClearNotStoredSaysSo) {
    dir.Write("state/mgmtlog.xml", "<hvlLog><hvlEntry index='3'/></hvlLog>");
    // The child turns the expected -1 into exit status 0, and the parent does the checking, since
    // a failed expectation inside a child would not reach this process's test result.
    EXPECT_EQ(ExitStatusWithFileRoom(1, [] { return qhxHvlClear() == -1 ? 0 : 1; }), 0);
    EXPECT_EQ(Log().FindObjects(xmldef::hvlEntry).size(), 1u);
    EXPECT_EQ(qhxHvlClear(), 0);
    EXPECT_TRUE(Log().FindObjects(xmldef::hvlEntry).empty());
}

// An append takes its number from the entries already there, so overlapping appends must take
// turns or one could overwrite another's note. Eight threads with five notes each must leave 40
// entries. The count shows lost notes; it doesn't check that the indexes differ.
TEST_F(ManagementLog, ConcurrentNotesAreAllKept) {
    std::vector<std::thread> writers;
    for (int n = 0; n < 8; ++n)
        writers.emplace_back([n] {
            // The thread has its own copy of n; a reference would follow the loop variable while
            // the threads run.
            for (int k = 0; k < 5; ++k)
                qhxHvlAppend(("note " + std::to_string(n)).c_str());
        });
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(Log().FindObjects(xmldef::hvlEntry).size(), 40u);
}

// Writers in several processes: the state directory's lock file keeps
// them apart, so no note is lost.
TEST_F(ManagementLog, NotesOfSeveralProcessesAreAllKept) {
    std::vector<pid_t> children;
    for (int n = 0; n < 4; ++n) {
        pid_t child = fork();
        if (child == 0) {
            for (int k = 0; k < 10; ++k)
                qhxHvlAppend(("process " + std::to_string(n)).c_str());
            // _exit leaves at once: the child neither returns into the test runner, nor destroys
            // the fixture, nor flushes output buffers copied from the parent.
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        // The exit code has a meaning only after a normal exit, so WIFEXITED is asked first; a
        // child killed by a signal fails here too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(Log().FindObjects(xmldef::hvlEntry).size(), 40u);
}

TEST_F(ManagementLog, SeverityChangesPersistAndNameTheEntryByIndex) {
    dir.Write("profile/mgmtlog.xml",
              "<hvlLog><hvlEntry index='3' class='6' code='1'><Severity caption='Severity'>Critical</Severity>"
              "</hvlEntry><hvlEntry index='4' class='6' code='1'/></hvlLog>");
    // The first argument is an entry's index attribute, not its position: 4 is the second entry.
    // That entry has no Severity field yet, so the change must add one, while entry 3 has its
    // existing field replaced. An index that no entry has gives -1.
    EXPECT_EQ(qhxHvlChangeSeverity(4, 6), 0);
    EXPECT_EQ(qhxHvlChangeSeverity(3, 6), 0);
    EXPECT_EQ(qhxHvlChangeSeverity(99, 6), -1);
    XmlObject log(qhxHvlGetLog());
    std::vector<XmlObject*> entries = log.FindObjects(xmldef::hvlEntry);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(Field(*entries[0], "Severity"), "Repaired");
    EXPECT_EQ(Field(*entries[1], "Severity"), "Repaired");
    // Still one child: the old Severity was changed in place of adding a second.
    EXPECT_EQ(entries[0]->GetNumberOfObjects(), 1u);
}

// One process changes the log, another reads it: both see one store.
TEST_F(ManagementLog, AnotherProcessSeesAppendsSeveritiesAndClears) {
    // Runs one step in a child and waits for its end, so the parent's next read comes after the
    // change. Nothing the child keeps in memory reaches the parent; a change is seen only through
    // the store. The parameter is a plain function pointer, so a step can't capture anything.
    auto inChild = [](void (*step)()) {
        pid_t child = fork();
        if (child == 0) {
            step();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };
    inChild([] { qhxHvlAppend("from the child"); });
    XmlObject log(qhxHvlGetLog());
    ASSERT_EQ(log.FindObjects(xmldef::hvlEntry).size(), 1u);
    EXPECT_EQ(Field(*log.FindObjects(xmldef::hvlEntry)[0], "Text"), "from the child");
    // The child's note was the first in an empty log, so its index is 1.
    inChild([] { qhxHvlChangeSeverity(1, 6); });
    // The temporary tree lives to the end of the full expression, long enough for the pointer
    // taken from it.
    EXPECT_EQ(Field(*XmlObject(qhxHvlGetLog()).FindObjects(xmldef::hvlEntry)[0], "Severity"), "Repaired");
    inChild([] { qhxHvlClear(); });
    EXPECT_TRUE(XmlObject(qhxHvlGetLog()).FindObjects(xmldef::hvlEntry).empty());
}

// A broken store is kept aside; the log starts again empty.
TEST_F(ManagementLog, AStoreThatDoesNotParseIsMovedAsideNotOverwritten) {
    // The text breaks off inside a tag, so it can't be parsed. Its index 1 isn't counted either:
    // the note appended next is number 1 again.
    dir.Write("state/mgmtlog.xml", "<hvlLog><hvlEntry index='1'");
    qhxHvlAppend("after the damage");
    XmlObject log = Log();
    std::vector<XmlObject*> entries = log.FindObjects(xmldef::hvlEntry);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->GetAttributeValue(xmldef::index), "1");
    int aside = 0;
    // rfind with position 0 can match only at the start of the name, which makes it a prefix test.
    // Exactly one such file must exist, with the damaged text unchanged.
    for (const auto& file : std::filesystem::directory_iterator(dir.File("state")))
        if (file.path().filename().string().rfind("mgmtlog.xml.bad-", 0) == 0) {
            ++aside;
            std::ifstream in(file.path());
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                      "<hvlLog><hvlEntry index='1'");
        }
    EXPECT_EQ(aside, 1);
}

// The default machine's log starts with entries of its own.
TEST_F(ManagementLog, TheDefaultProfileSeedsEntries) {
    // Replaces the fixture's empty profile for this test, while the state directory stays the
    // scratch one, so the entries read come from the profile alone.
    ScopedEnv profile{"SENTRID_MACHINE", DEFAULT_MACHINE_DIR};
    XmlObject log(qhxHvlGetLog());
    std::vector<XmlObject*> entries = log.FindObjects(xmldef::hvlEntry);
    ASSERT_GE(entries.size(), 3u);
    for (const XmlObject* entry : entries) {
        EXPECT_FALSE(entry->GetAttributeValue(xmldef::index).empty());
        EXPECT_NE(Field(*entry, "Severity"), "<missing>");
        EXPECT_NE(Field(*entry, "lastUpdate"), "<missing>");
    }
}

// Every holder locks the one file: it is never replaced by another.
TEST_F(ManagementLog, TheLockFileStaysTheSameFile) {
    // The inode number identifies the file itself; a file deleted and created again under the same
    // name could have another one.
    auto inode = [this] {
        struct stat status {};
        EXPECT_EQ(stat(dir.File("state/held.lock").c_str(), &status), 0);
        return status.st_ino;
    };
    ino_t first;
    {
        // The first lock is released at the end of this block, before the second is taken. If
        // release removed the file, a process still waiting on the old file and a newcomer locking
        // a new one could both hold the lock.
        MachineStateLock lock("held.lock");
        first = inode();
    }
    MachineStateLock again("held.lock");
    EXPECT_EQ(inode(), first);
}

}  // namespace
