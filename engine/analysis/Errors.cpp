#include "engine/analysis/Errors.h"
