/*
 * Supplies the fallback behaviour of a flash algorithm. Apart from the two getters, which hand out
 * the sector table and the sector count, an operation reports "not implemented" and returns a
 * fixed value, 0 or 2. Reports go through the API pointer that ProgApiPtrSet stores, so it has to
 * run before an operation can tell the host anything.
 */
#include "FlashAlg.h"

namespace {
constexpr const char* kFile = "FlashAlg";
}

FlashAlg::FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors)
    : KVAlgorithm(parms, pins, ALGO_TYPE_FLASH, PROG_API_FLASH), m_flashapi_p(nullptr),
      m_devsectors_p(sectors) {}

void FlashAlg::ProgApiPtrSet(ProgAPI* api) {
    KVAlgorithm::ProgApiPtrSet(api);
    // The cast is unchecked: api must point to a FlashProgAPI, the kind the constructor announces
    // to the base with PROG_API_FLASH.
    m_flashapi_p = static_cast<FlashProgAPI*>(api);
}

void FlashAlg::NotImplemented(uint16_t line, const char* file) {
    // Until ProgApiPtrSet has run the pointer is null and the report is dropped; the caller then
    // still returns its fixed value.
    if (m_flashapi_p != nullptr) m_flashapi_p->ExceptionThrow(kErrNotImplemented, line, file, nullptr);
}

// The line numbers here and below are literals shown by the host, so they do not follow the code
// when it moves.
void FlashAlg::PowerUp() { NotImplemented(28, kFile); }
void FlashAlg::PowerDown() { NotImplemented(34, kFile); }
int FlashAlg::IDCheck() { NotImplemented(40, kFile); return 0; }
int FlashAlg::BlankCheck() { NotImplemented(47, kFile); return 2; }
int FlashAlg::Erase() { NotImplemented(54, kFile); return 2; }
int FlashAlg::Program() { NotImplemented(61, kFile); return 2; }
int FlashAlg::Protect() { NotImplemented(68, kFile); return 2; }
int FlashAlg::Verify() { NotImplemented(75, kFile); return 2; }
DEVSECTORS* FlashAlg::GetDevSectors() { return m_devsectors_p; }
// Reads the parameter block given to the constructor, which must not be null.
uint32_t FlashAlg::GetNumSectors() { return m_devparms_p->ulNumSectors; }
int FlashAlg::Read() { NotImplemented(82, kFile); return 2; }
int FlashAlg::EraseBlock(int) { NotImplemented(90, kFile); return 0; }
int FlashAlg::ProgramBlock(int) { NotImplemented(98, kFile); return 0; }
int FlashAlg::ProtectBlock(int) { NotImplemented(106, kFile); return 0; }
int FlashAlg::Function1(void*, int) { NotImplemented(115, kFile); return 0; }
int FlashAlg::Function2(void*, int) { NotImplemented(124, kFile); return 0; }
int FlashAlg::Function3(void*, int) { NotImplemented(133, kFile); return 0; }
int FlashAlg::Op1(void*, int) { NotImplemented(142, kFile); return 0; }
int FlashAlg::Op2(void*, int) { NotImplemented(151, kFile); return 0; }
int FlashAlg::Op3(void*, int) { NotImplemented(160, kFile); return 0; }
