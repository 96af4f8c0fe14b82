// Operations of the standard NAND algorithm whose own source files are still to come. Each
// reports "not implemented" (0x21) to the host and returns the operation's failure value should
// the report come back; an operation's file takes its definition from here when it lands.
#include "algorithm/stdnand.h"








