// Settings from the environment: whole numbers above 0 that replace a
// built-in default of the server (time-outs and limits).
#pragma once

// The variable's value when it is a whole number from 1 to `most`, else 0.
long PositiveEnvironmentNumber(const char* variable, long most);
