// A stand-in "crontab" program for tests, put first in PATH: it keeps the
// table in a file, logs each call's arguments, lists with "-l" (saying "no
// crontab for root" and ending with 1 while it has no table) and installs
// what it reads with "-". Setting FAKE_CRONTAB_BROKEN makes the listing
// fail, FAKE_CRONTAB_READONLY the install; a failed install says
// FAKE_CRONTAB_SAYS on its standard error when that is set;
// FAKE_CRONTAB_LIST_PAUSE (seconds) makes each listing take that long after
// it printed the table, as a loaded machine's crontab does.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

// Writes the program as `directory`/crontab; the table is `table`, the log
// `log` (both paths are baked into the script).
inline void WriteFakeCrontab(const std::string& directory, const std::string& table, const std::string& log) {
    std::filesystem::create_directories(directory);
    std::string path = directory + "/crontab";
    std::ofstream(path)
        << "#!/bin/sh\n"
           "printf '%s\\n' \"$*\" >> '"
        << log
        << "'\n"
           "for last; do :; done\n"
           "case \"$last\" in\n"
           "-l)\n"
           "  if [ -n \"$FAKE_CRONTAB_BROKEN\" ]; then echo 'crontab: cannot read the table' >&2; exit 1; fi\n"
           "  if [ -f '"
        << table << "' ]; then cat '" << table
        << "'; else echo 'no crontab for root' >&2; status=1; fi\n"
           "  if [ -n \"$FAKE_CRONTAB_LIST_PAUSE\" ]; then sleep \"$FAKE_CRONTAB_LIST_PAUSE\"; fi\n"
           "  exit ${status:-0} ;;\n"
           "-)\n"
           "  if [ -n \"$FAKE_CRONTAB_READONLY\" ]; then cat >/dev/null; printf '%s\\n' "
           "\"${FAKE_CRONTAB_SAYS:-crontab: read-only}\" >&2; exit 1; fi\n"
           "  cat > '"
        << table << ".new' && mv '" << table << ".new' '" << table
        << "' ;;\n"
           "*) echo 'crontab: unexpected arguments' >&2; exit 2 ;;\n"
           "esac\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}
