// Image-paging algorithm interface and the 64-bit record holder, combined with FlashAlg into
// FlashAlg64, the base of the standard NAND algorithm. The host reaches Program, Verify and
// Read with an image window through the AlgImagePaging view of the same object.
#pragma once
#include <cstdint>

#include "FlashAlg.h"

// The window of image data the host passes to Program, Verify and Read.
struct ImagePageInfo {
    uint8_t* pWindow;
    uint8_t* pWindowLast;        // inclusive
    uint32_t ulWindowOffset;     // image byte offset of pWindow[0]
    uint32_t ulFirstBlock;
    uint32_t ulNumBlocks;
};

class AlgImagePaging : public AlgorithmTypes {
public:
    virtual ~AlgImagePaging() = default;
    virtual int Program(ImagePageInfo& info) = 0;
    virtual int Verify(ImagePageInfo& info) = 0;
    virtual int VerifySecProt() = 0;
    virtual int Read(ImagePageInfo& info) = 0;
    // Only query 0 is supported; out, when given, receives null.
    virtual bool IsSupported(ALG_SUPPORT_QUERY_E query, void** out);
};

class Alg64 {
public:
    Alg64(DEVSECTORGROUPS* groups = nullptr, DEVPARMS_64* parms64 = nullptr)
        : m_devsectorgroups_p(groups), m_devparms64_p(parms64) {}
    virtual DEVSECTORGROUPS* GetDevSectorGroups() { return m_devsectorgroups_p; }
    virtual DEVPARMS_64* GetDevParms64() { return m_devparms64_p; }
    virtual ~Alg64() = default;

protected:
    DEVSECTORGROUPS* m_devsectorgroups_p;
    DEVPARMS_64* m_devparms64_p;
};

class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
public:
    FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
               DEVSECTORGROUPS* groups = nullptr, DEVPARMS_64* parms64 = nullptr)
        : FlashAlg(parms, pins, sectors), Alg64(groups, parms64) {}
    ~FlashAlg64() override = default;

    // The FlashAlg forms without a window keep FlashAlg's defaults.
    using FlashAlg::Program;
    using FlashAlg::Verify;
    using FlashAlg::Read;

    int Program(ImagePageInfo& info) override;
    int Verify(ImagePageInfo& info) override;
    int VerifySecProt() override;
    int Read(ImagePageInfo& info) override;
    virtual int ReadSecProt();

    void PowerUp() override;
    void PowerDown() override;
    int IDCheck() override;
    int BlankCheck() override;
    int Erase() override;
    int Protect() override;
    int EraseBlock(int block) override;
    int ProgramBlock(int block) override;
    int ProtectBlock(int block) override;
    int Function1(void* arg, int size) override;
    int Function2(void* arg, int size) override;
    int Function3(void* arg, int size) override;
    int Op1(void* arg, int size) override;
    int Op2(void* arg, int size) override;
    int Op3(void* arg, int size) override;
};
