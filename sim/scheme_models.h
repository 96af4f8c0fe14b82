// The placement models of the families whose rules the table of scheme examples cannot state in
// a line (tables, maps, replacement pools): one block per family, each defined in
// sim/scheme_model_<family>.cpp and named by its rows in sim/scheme_examples.cpp. A model is
// written from the family's rules alone, never from the scheme under test.
#pragma once
#include "sim/scheme_examples.h"

namespace sim {

} // namespace sim
