#pragma once

// Platform stand-ins live in this folder, one header per concern.
#include "platform/InterProcessLock.h"
#include "platform/KnownFolders.h"
#include "platform/PrivateFolders.h"
