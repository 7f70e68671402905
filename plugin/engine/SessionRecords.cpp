#include "plugin/engine/SessionRecords.h"
