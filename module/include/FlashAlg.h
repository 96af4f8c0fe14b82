// Flash algorithm interface: one virtual operation per host command. An operation that a
// concrete algorithm does not provide reports error 0x21 (not implemented) to the host, at the
// line the host shows for it, and returns its failure value should the report come back.
#pragma once
#include <cstdint>

#include "algorithm/KVAlgorithm.h"
#include "lm_codes.h"

class FlashAlg : public KVAlgorithm {
public:
    FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors);

    void ProgApiPtrSet(ProgAPI* api) override;
    void PowerUp() override;
    void PowerDown() override;

    virtual int IDCheck();
    virtual int BlankCheck();
    virtual int Erase();
    virtual int Program();
    virtual int Protect();
    virtual int Verify();
    virtual DEVSECTORS* GetDevSectors();
    virtual uint32_t GetNumSectors();
    virtual int Read();
    virtual int Function1(void* arg, int size);
    virtual int Function2(void* arg, int size);
    virtual int Function3(void* arg, int size);
    virtual int Op1(void* arg, int size);
    virtual int Op2(void* arg, int size);
    virtual int Op3(void* arg, int size);
    virtual int EraseBlock(int block);
    virtual int ProgramBlock(int block);
    virtual int ProtectBlock(int block);

protected:
    ~FlashAlg() = default;
    // Reports "not implemented" at the given line of this interface's source file.
    void NotImplemented(uint16_t line, const char* file);

    FlashProgAPI* m_flashapi_p;
    DEVSECTORS* m_devsectors_p;
};
