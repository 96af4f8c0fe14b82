// Operations of the standard NAND algorithm whose own source files are still to come. Each
// reports "not implemented" (0x21) to the host and returns the operation's failure value should
// the report come back; an operation's file takes its definition from here when it lands.
#include "algorithm/stdnand.h"



int StdNand::PageProgramDut(int, uint32_t, uint32_t*, uint32_t, uint8_t*, uint32_t) { NotImplemented(__LINE__, kFile); return 6; }
int StdNand::Program(ImagePageInfo&) { NotImplemented(__LINE__, kFile); return 2; }
int StdNand::Program_Std(ImagePageInfo&) { NotImplemented(__LINE__, kFile); return 2; }
int StdNand::Program_SM(ImagePageInfo&) { NotImplemented(__LINE__, kFile); return 2; }
int StdNand::ProgramBlock_Std(ImagePageInfo&, uint32_t, uint32_t*) { NotImplemented(__LINE__, kFile); return 2; }
int StdNand::ProgramBlock_SM(ImagePageInfo&, uint32_t, uint32_t*) { NotImplemented(__LINE__, kFile); return 2; }
int StdNand::ProgStatusCheck() { NotImplemented(__LINE__, kFile); return 6; }
int StdNand::GetProgResult(uint32_t, uint32_t*, uint32_t) { NotImplemented(__LINE__, kFile); return 6; }

int StdNand::Verify(ImagePageInfo&) { NotImplemented(__LINE__, kFile); return 2; }
int StdNand::Read(ImagePageInfo&) { NotImplemented(__LINE__, kFile); return 2; }
int StdNand::Verify_Std(ImagePageInfo&) { NotImplemented(__LINE__, kFile); return 2; }
int StdNand::Verify_SM(ImagePageInfo&) { NotImplemented(__LINE__, kFile); return 2; }
int StdNand::VerifyBlock_Std(ImagePageInfo&, uint32_t, uint32_t*) { NotImplemented(__LINE__, kFile); return 2; }
int StdNand::VerifyBlock_SM(ImagePageInfo&, uint32_t, uint32_t*) { NotImplemented(__LINE__, kFile); return 2; }



