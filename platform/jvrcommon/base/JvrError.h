// The error classes the common library throws; they live in the XML
// library below it (xml/JvrError.h), which fills in their catalog texts.
#pragma once

#include "xml/JvrError.h"
