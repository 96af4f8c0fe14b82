// "Skip with Atmel BBM Largepage" (ID 0xB5): the placement of "Skip Bad Blocks" under its own
// name. Logical block n goes to the n-th good block of each socket; nothing else is written.
// The module holds only its registration: it constructs a BBMgr_Skip.
#include "bbm/BBMgr_Skip.h"
#include "bbm/BBSchemeRegister.h"

BB_SCHEME_MODULE(0xB5, "Skip with Atmel BBM Largepage", "BBMgr_Skip_AtmelBBM", BBMgr_Skip,
                 BBMgr_Skip::Construct)
