/*
 * Gives the image-paging interface and FlashAlg64 their default behaviour: apart from IsSupported,
 * an operation reports "not implemented" through the inherited NotImplemented and returns 0 or 2.
 * Operations that FlashAlg also has are overridden so that the report carries this class's file
 * name and line numbers. The report needs the API pointer that FlashAlg::ProgApiPtrSet stores.
 */
#include "FlashAlg64.h"

namespace {
constexpr const char* kFile = "FlashAlg64";
}

bool AlgImagePaging::IsSupported(ALG_SUPPORT_QUERY_E query, void** out) {
    // Cleared before the query is looked at, so a refused query leaves null behind as well.
    if (out != nullptr) *out = nullptr;
    return query == ALG_SUPPORT_QUERY_0;
}

void FlashAlg64::PowerUp() { NotImplemented(27, kFile); }
void FlashAlg64::PowerDown() { NotImplemented(33, kFile); }
int FlashAlg64::IDCheck() { NotImplemented(39, kFile); return 0; }
int FlashAlg64::BlankCheck() { NotImplemented(46, kFile); return 2; }
int FlashAlg64::Erase() { NotImplemented(53, kFile); return 2; }
// Hides nothing from callers of the form without a window, which the class brings back with a
// using declaration.
int FlashAlg64::Program(ImagePageInfo&) { NotImplemented(60, kFile); return 2; }
int FlashAlg64::Protect() { NotImplemented(67, kFile); return 2; }
int FlashAlg64::Verify(ImagePageInfo&) { NotImplemented(74, kFile); return 2; }
int FlashAlg64::Read(ImagePageInfo&) { NotImplemented(81, kFile); return 2; }
int FlashAlg64::VerifySecProt() { NotImplemented(90, kFile); return 2; }
int FlashAlg64::ReadSecProt() { NotImplemented(96, kFile); return 2; }
int FlashAlg64::EraseBlock(int) { NotImplemented(108, kFile); return 0; }
int FlashAlg64::ProgramBlock(int) { NotImplemented(116, kFile); return 0; }
int FlashAlg64::ProtectBlock(int) { NotImplemented(124, kFile); return 0; }
int FlashAlg64::Function1(void*, int) { NotImplemented(133, kFile); return 0; }
int FlashAlg64::Function2(void*, int) { NotImplemented(142, kFile); return 0; }
int FlashAlg64::Function3(void*, int) { NotImplemented(151, kFile); return 0; }
int FlashAlg64::Op1(void*, int) { NotImplemented(160, kFile); return 0; }
int FlashAlg64::Op2(void*, int) { NotImplemented(169, kFile); return 0; }
int FlashAlg64::Op3(void*, int) { NotImplemented(178, kFile); return 0; }
