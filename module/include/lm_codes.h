// The module's one vocabulary of numbers that cross a boundary: the result codes the host
// operations return, the error codes raised through the host's error report, the NAND command
// bytes and the status-register bits. Every file of the module takes them from here, so that a
// value the host or a device relies on is written once.
//
// Also the one way to raise a host error (LmRaise, LmRaisef, LmRaisev): to the host the caller holds, or
// through ExcErrorMsg when it holds none. A formatted text is cut at kRaiseTextMax - 1 bytes.
#pragma once
#include <cstdarg>
#include <cstdint>

class FlashProgAPI;

// ---- results of the host operations (Erase, Program, Verify, Read, BlankCheck, ...) ----
constexpr int kResultOk = 0;
constexpr int kResultStopped = 1;          // the host asked to stop
constexpr int kResultNotImplemented = 2;   // after error 0x21
constexpr int kResultAddrFail = 2;         // block-level routines: failed address phase or read wait
constexpr int kResultBlankFail = 3;
constexpr int kResultFail = 6;             // program or device failure
constexpr int kResultEraseFail = 10;
constexpr int kResultVerifyFail = 11;
constexpr int kResultReadFail = 12;

// ---- host error codes ----
constexpr uint32_t kErrPoolExhausted = 0x1F;
constexpr uint32_t kErrInternal = 0x20;        // internal check failed, scheme used uninitialised, FPGA self-test
constexpr uint32_t kErrNotImplemented = 0x21;  // operation not implemented, pin setting not supported
constexpr uint32_t kErrBoardType = 0x25;
constexpr uint32_t kErrArgRange = 0x27;
constexpr uint32_t kErrRange = 0x28;           // block or page outside the mapped range
constexpr uint32_t kErrUserData = 0x29;        // user data larger than the space available
constexpr uint32_t kErrWorkSpace = 0x221;      // host work space too small
constexpr uint32_t kErrSetup = 0x228;          // device definition, set-up or image data
constexpr uint32_t kErrConfig = 0x229;         // configuration or run time, a missing parameter

// ---- NAND command bytes ----
constexpr uint8_t kCmdReadMain = 0x00;
constexpr uint8_t kCmdProgConfirm = 0x10;
constexpr uint8_t kCmdReadConfirm = 0x30;
constexpr uint8_t kCmdReadSpare = 0x50;
constexpr uint8_t kCmdEraseSetup = 0x60;
constexpr uint8_t kCmdReadStatus = 0x70;
constexpr uint8_t kCmdPageProgram = 0x80;
constexpr uint8_t kCmdReadId = 0x90;
constexpr uint8_t kCmdEraseConfirm = 0xD0;
constexpr uint8_t kCmdReset = 0xFF;

// ---- status-register bits ----
constexpr uint16_t kStatusFail = 0x01;
constexpr uint16_t kStatusReady = 0x40;          // the default ready bit; a definition may name another
constexpr uint16_t kStatusWriteProtect = 0x80;   // set: not protected

// ---- raising a host error ----
// Through `host` when given, else through ExcErrorMsg (the host the board layer holds, or the
// debug channel without one). Under a host the call does not come back; without one it does, so
// callers return right after it.
constexpr unsigned kRaiseTextMax = 256;
void LmRaise(FlashProgAPI* host, uint32_t code, unsigned line, const char* file, const char* text);
void LmRaisef(FlashProgAPI* host, uint32_t code, unsigned line, const char* file, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void LmRaisev(FlashProgAPI* host, uint32_t code, unsigned line, const char* file, const char* format,
              va_list args) __attribute__((format(printf, 5, 0)));
