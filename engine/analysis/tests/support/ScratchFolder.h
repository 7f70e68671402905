#pragma once

// The scratch folder now lives with the shared test support; this name stays for tests that still use it.
#include "testing/ScratchFolder.h"
