// The exported entry points. Each unpacks its arguments (lengths and codes count by their low 16
// bits, read as signed numbers) and calls the driver; no exception ever leaves one.
#include <cstdint>
#include <utility>

#include "core/result_messages.h"
#include "exports/export_macros.h"
#include "exports/library_state.h"
#include "receipt/closing.h"
#include "receipt/extended_close.h"
#include "receipt/opening.h"
#include "receipt/payments.h"
#include "receipt/receipt_clearing.h"
#include "receipt/sale_line.h"
#include "services/cashier_login.h"
#include "services/display_clock_drawer.h"
#include "services/driver_info.h"
#include "services/reports.h"
#include "core/status_word.h"

#define FP_API TARVIK_EXPORT
#include "tarvik/fp.h"

namespace {

int32_t Low16(int value) { return static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFF); }
int32_t Low8(int value) { return static_cast<int32_t>(static_cast<uint32_t>(value) & 0xFF); }
// Pack codes, quantities and the pack calls' price length count by their low 16 bits unsigned.
int32_t LowUnsigned16(int value) { return static_cast<int32_t>(static_cast<uint32_t>(value) & 0xFFFF); }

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

// Runs a call that needs no port (the report names, the driver's identity). When the load step
// could not create the driver, the call runs on one made for it alone, which opens nothing and
// holds nothing; the system running out of memory then gives `failed`.
template <typename Call>
auto WithAnyDriver(Call call, decltype(call(std::declval<tarvik::Driver&>())) failed) {
    const tarvik::LibraryLock lock;
    try {
        if (tarvik::Driver* driver = tarvik::LoadedDriver()) return call(*driver);
        tarvik::Driver standIn(tarvik::LoadedPlatform(), tarvik::DeliverableIdentity());
        return call(standIn);
    } catch (...) {
        return failed;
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

FP_API void FP_CALL FP_REPORTASK(int type, int size, char* name, unsigned char* flag) {
    // Nothing to report: the guard only keeps exceptions in and the call in line with the others.
    WithAnyDriver(
        [&](tarvik::Driver& d) {
            tarvik::ReportAsk(d, Low8(type), Low16(size), name, flag);
            return 0;
        },
        0);
}

FP_API int FP_CALL FP_DOREPORT(int type, int len1, const char* date1, int len2, const char* date2) {
    return Guarded(
        [&](tarvik::Driver& d) { return tarvik::DoReport(d, Low8(type), Low16(len1), date1, Low16(len2), date2); });
}

FP_API int FP_CALL FP_CLEARDISPLAY(void) {
    return Guarded([](tarvik::Driver& d) { return tarvik::ClearDisplay(d); });
}

FP_API int FP_CALL FP_SHOWDISPLAY(int len1, const char* line1, int len2, const char* line2, int /*reserved1*/,
                                  int /*reserved2*/) {
    return Guarded([&](tarvik::Driver& d) { return tarvik::ShowDisplay(d, Low16(len1), line1, Low16(len2), line2); });
}

FP_API int FP_CALL FP_SHOWCLOCK(void) {
    return Guarded([](tarvik::Driver& d) { return tarvik::ShowClock(d); });
}

FP_API int FP_CALL FP_OPENDRAWER(int /*reserved*/) {
    return Guarded([](tarvik::Driver& d) { return tarvik::OpenDrawer(d); });
}

FP_API int FP_CALL FP_DRIVERINFO(int descLen, char* desc, int verLen, char* ver, int nameLen, char* shortName) {
    return WithAnyDriver(
        [&](tarvik::Driver& d) {
            return tarvik::DriverInfo(d, Low16(descLen), desc, Low16(verLen), ver, Low16(nameLen), shortName);
        },
        0);
}

FP_API int FP_CALL FP_OPENRECEIPTNUM(int len, const char* number) {
    return Guarded([&](tarvik::Driver& d) { return tarvik::OpenReceiptNum(d, Low16(len), number); });
}

FP_API int FP_CALL FP_LOGIN(int numberLen, const char* number, int nameLen, const char* name) {
    return Guarded([&](tarvik::Driver& d) { return tarvik::Login(d, Low16(numberLen), number, Low16(nameLen), name); });
}

FP_API int FP_CALL FP_ADDPAYMENT(int form, int amountLen, const char* amount, int nameLen, const char* name) {
    return Guarded([&](tarvik::Driver& d) {
        return tarvik::AddPayment(d, Low16(form), Low16(amountLen), amount, Low16(nameLen), name);
    });
}

FP_API int FP_CALL FP_ADDPACK(int code, int quantity, int priceLen, const char* price) {
    return Guarded([&](tarvik::Driver& d) {
        return tarvik::AddPack(d, tarvik::PackKind::Sold, LowUnsigned16(code), LowUnsigned16(quantity),
                               LowUnsigned16(priceLen), price);
    });
}

FP_API int FP_CALL FP_RETURNPACK(int code, int quantity, int priceLen, const char* price) {
    return Guarded([&](tarvik::Driver& d) {
        return tarvik::AddPack(d, tarvik::PackKind::Returned, LowUnsigned16(code), LowUnsigned16(quantity),
                               LowUnsigned16(priceLen), price);
    });
}

FP_API int FP_CALL FP_CLOSERECEIPTEX(int totalLen, const char* total) {
    return Guarded([&](tarvik::Driver& d) { return tarvik::CloseReceiptEx(d, Low16(totalLen), total); });
}

FP_API int FP_CALL FP_RELEASEPORT(void) {
    // Without a driver no port was ever opened: there is nothing to let go.
    return WithAnyDriver([](tarvik::Driver& d) { return d.Link.ReleasePort(); }, 9);
}

FP_API void FP_CALL FP_ERRINFO(int code, int length, char* buffer) {
    const tarvik::LibraryLock lock;
    tarvik::ErrInfo(Low16(code), Low16(length), buffer);
}

}  // extern "C"
