// The common library's whole interface.
#pragma once

#include "DataRepository.h"
#include "EntryGuard.h"
#include "FactoryOutput.h"
#include "JvrError.h"
#include "JvrRandom.h"
#include "JvrStrings.h"
#include "JvrTime.h"
#include "SystemException.h"
#include "qhx.h"
