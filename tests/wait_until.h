// Moved to tests/support: this forward keeps older includes working.
#pragma once

#include "tests/support/wait_until.h"
