// The agent configuration of a server instance: one record per registered
// extension (other than the built-in "/") with the ini files found beside
// it and their "CommonHomePage" values, then one record for the base
// directory's "ini" folder. The first record also holds the trust list of
// management-server certificates. Built by the ini services; the head is
// WorkingSet::AgentConfiguration.
#pragma once

struct TrustedCertificate;

constexpr int AgentTextSize = 260;

// One ini file of an agent record, with pooled copies of the values of its
// "CommonHomePage" section (none until read).
struct IniFileRecord {
    IniFileRecord* Next;
    char FileName[AgentTextSize];   // without directory
    char Directory[AgentTextSize];  // where the search found it
    char* Name;
    char* Description;
    char* Version;
    char* NavigationFile;
    char* HelpContents;
    char* HelpIndex;
    char* HelpSearch;
};

struct AgentRecord {
    AgentRecord* Next;
    char Name[AgentTextSize];       // the extension's Name; "NonWEXO" for the ini folder
    char Directory[AgentTextSize];  // the extension's UrlBase; <base>/ini for the ini folder
    IniFileRecord* IniFiles;
    TrustedCertificate* TrustedCertificates;  // the first record only
};
