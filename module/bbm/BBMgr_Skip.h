// "Skip Bad Blocks": on each socket, logical block n goes to the n-th good physical block, so the
// image is shifted past every bad block of that device. The base of the skip-derived schemes.
#pragma once
#include "bbm/bb_skipops.h"

class BBMgr_Skip : public BBMgr_SkipOps<BBMgr_Skip> {
public:
    static constexpr const char* kFileName = "BBMgr_Skip";
    using BBMgr_SkipOps::BBMgr_SkipOps;
    ~BBMgr_Skip() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
