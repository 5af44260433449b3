// The callback tables handed to the managed side: generated from the
// catalogue (src/bindings/catalogue/boundary.py) into callback_tables.gen.h/.cpp.
#pragma once
#include "callback_tables.gen.h"
