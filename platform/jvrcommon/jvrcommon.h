// The common library's whole interface.
#pragma once

#include "platform/jvrcommon/base/DataRepository.h"
#include "platform/jvrcommon/base/EntryGuard.h"
#include "platform/jvrcommon/base/FactoryOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrRandom.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "platform/jvrcommon/base/SystemException.h"
#include "platform/jvrcommon/qhx.h"
