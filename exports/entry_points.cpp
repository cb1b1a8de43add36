// The exported entry points. Each unpacks its arguments (lengths and codes count by their low 16
// bits, read as signed numbers) and calls the driver; no exception ever leaves one.
#include <cstdint>

#include "core/result_messages.h"
#include "exports/export_macros.h"
#include "exports/library_state.h"
#include "receipt/closing.h"
#include "receipt/opening.h"
#include "receipt/receipt_clearing.h"
#include "receipt/sale_line.h"
#include "services/driver_info.h"
#include "services/status_word.h"

#define FP_API TARVIK_EXPORT
#include "tarvik/fp.h"

namespace {

int32_t Low16(int value) { return static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFF); }

// Runs a call that reports a result code, under the library's lock (one call at a time in the
// process); a driver that could not be created or an unexpected exception (the system running out
// of memory) reports 9, the code for an operation that cannot be carried out.
template <typename Call>
int Guarded(Call call) {
    const tarvik::LibraryLock lock;
    tarvik::Driver* driver = tarvik::LoadedDriver();
    if (!driver) return 9;
    try {
        return call(*driver);
    } catch (...) {
        return 9;
    }
}

}  // namespace

extern "C" {

FP_API int FP_CALL FP_GETSTATUS(uint32_t* status) {
    return Guarded([&](tarvik::Driver& d) { return tarvik::GetStatus(d, status); });
}

FP_API int FP_CALL FP_OPENRECEIPT(int len1, const char* line1, int len2, const char* line2, int len3,
                                  const char* line3) {
    return Guarded([&](tarvik::Driver& d) {
        return tarvik::OpenReceipt(d, Low16(len1), line1, Low16(len2), line2, Low16(len3), line3);
    });
}

FP_API int FP_CALL FP_ADDTORECEIPT(int nameLen, const char* name, int qtyLen, const char* qty, int unitLen,
                                   const char* unit, int priceLen, const char* price, int rateLen, const char* rate,
                                   int valueLen, const char* value) {
    return Guarded([&](tarvik::Driver& d) {
        return tarvik::AddToReceipt(d, Low16(nameLen), name, Low16(qtyLen), qty, Low16(unitLen), unit,
                                    Low16(priceLen), price, Low16(rateLen), rate, Low16(valueLen), value);
    });
}

FP_API int FP_CALL FP_CLOSERECEIPT(int totalLen, const char* total, int len1, const char* line1, int len2,
                                   const char* line2, int len3, const char* line3) {
    return Guarded([&](tarvik::Driver& d) {
        return tarvik::CloseReceipt(d, Low16(totalLen), total, Low16(len1), line1, Low16(len2), line2, Low16(len3),
                                    line3);
    });
}

FP_API int FP_CALL FP_CANCELRECEIPT(void) {
    return Guarded([](tarvik::Driver& d) { return tarvik::CancelReceipt(d); });
}

FP_API int FP_CALL FP_DRIVERINFO(int descLen, char* desc, int verLen, char* ver, int nameLen, char* shortName) {
    const tarvik::LibraryLock lock;
    tarvik::Driver* driver = tarvik::LoadedDriver();
    if (!driver) return 0;
    try {
        return tarvik::DriverInfo(*driver, Low16(descLen), desc, Low16(verLen), ver, Low16(nameLen), shortName);
    } catch (...) {
        return 0;
    }
}

FP_API int FP_CALL FP_OPENRECEIPTNUM(int len, const char* number) {
    return Guarded([&](tarvik::Driver& d) { return tarvik::OpenReceiptNum(d, Low16(len), number); });
}

FP_API int FP_CALL FP_RELEASEPORT(void) {
    return Guarded([](tarvik::Driver& d) { return d.Link.ReleasePort(); });
}

FP_API void FP_CALL FP_ERRINFO(int code, int length, char* buffer) {
    const tarvik::LibraryLock lock;
    tarvik::ErrInfo(Low16(code), Low16(length), buffer);
}

}  // extern "C"
