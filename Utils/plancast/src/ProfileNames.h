// The names plancast reads and writes: elements and attributes of test
// profiles, of the survey, of the scripts and of the station list, and the
// files it reads by plain name.
#pragma once

namespace profilexml {

// Profile elements.
inline constexpr const char* condition = "condition";
inline constexpr const char* profile = "profile";
// `and`, `or`, `if` and `class` are reserved words in C++, so their constants end in _x while the
// text stays as the XML has it.
inline constexpr const char* and_x = "and";
inline constexpr const char* or_x = "or";
inline constexpr const char* equal = "equal";
inline constexpr const char* loop = "loop";
inline constexpr const char* if_x = "if";
inline constexpr const char* runTest = "runTest";
// Names both the element and its attribute with the path to open.
inline constexpr const char* file = "file";
inline constexpr const char* spawn = "spawn";
inline constexpr const char* expression = "expression";
inline constexpr const char* device = "device";
// An expression's keyword is sought here first, so a primaryxpr hides a logicalxpr with the same
// keyword.
inline constexpr const char* primaryxpr = "primaryxpr";
inline constexpr const char* logicalxpr = "logicalxpr";
// Both the tag of a definition and the attribute by which a primaryxpr refers to its keyword.
inline constexpr const char* variable = "variable";
inline constexpr const char* parameter = "parameter";
// Matches children of any name; the walk then ignores those without a row in its table.
inline constexpr const char* anyElement = "*";

// Profile attributes.
inline constexpr const char* value = "value";
// On a loop this is the number of passes: "3" gives three, a missing or non-numeric value none.
inline constexpr const char* option1 = "option1";
// A path looked up in the run's idResult, whose result must equal option2; an empty result is
// false even if option2 is empty.
inline constexpr const char* option2 = "option2";
inline constexpr const char* executable = "executable";
inline constexpr const char* keyword = "keyword";
inline constexpr const char* string = "string";
inline constexpr const char* relation = "relation";
inline constexpr const char* gate = "gate";
inline constexpr const char* filename = "filename";
// A section holding a slash is used as the whole path and keyname is ignored; without a slash,
// keyname picks a property, and only when that is empty does section pick a device class.
inline constexpr const char* section = "section";
inline constexpr const char* keyname = "keyname";
inline constexpr const char* abbrev = "abbrev";
inline constexpr const char* product = "product";
inline constexpr const char* disabled = "disabled";
inline constexpr const char* component = "component";
inline constexpr const char* required = "required";
inline constexpr const char* deployAll = "deployAll";
inline constexpr const char* superLedTest = "superLedTest";

// Values with a meaning of their own.
inline constexpr const char* fileExists = "FileExists";
// With "abcd" found and "bc" wanted, EqualsExact gives 0 and ContainsExact 1; an empty find gives
// 0 for both.
inline constexpr const char* equalsExact = "EqualsExact";
inline constexpr const char* containsExact = "ContainsExact";
// NOR and OR stop at the first non-zero reference, with 0 and 1; AND stops with 0 at the first
// zero.
inline constexpr const char* gateNor = "NOR";
inline constexpr const char* gateOr = "OR";
inline constexpr const char* gateAnd = "AND";
inline constexpr const char* gateNand = "NAND";
inline constexpr const char* yes = "1";
inline constexpr const char* floppyName = "floppy";

// Survey names.
inline constexpr const char* category = "category";
inline constexpr const char* name = "name";
inline constexpr const char* class_x = "class";
inline constexpr const char* description = "description";
inline constexpr const char* property = "property";
// Spells out its element and attribute names, so a change to those constants does not reach it.
inline constexpr const char* serialNumberPath = "category/structure/property[@name='serialNumber']/@value";

// Script and station list names.
inline constexpr const char* diagRun = "diagRun";
inline constexpr const char* caption = "caption";
inline constexpr const char* qualifyDevices = "QualifyDevices";
inline constexpr const char* testHrs = "TestHrs";
inline constexpr const char* testMins = "TestMins";
inline constexpr const char* totalTestTime = "totalTestTime";
inline constexpr const char* factory = "factory";
inline constexpr const char* station = "station";
inline constexpr const char* serialnum = "serialnum";
inline constexpr const char* src = "src";
inline constexpr const char* xmlExtension = ".xml";

// Files and the configuration value.
inline constexpr const char* diagconfigFile = "diagconfig.xml";
inline constexpr const char* surveyFile = "act_cfg.xml";
inline constexpr const char* stationListFile = "factory.xml";
inline constexpr const char* outputPrefixPath = "src/@path";

}  // namespace profilexml
