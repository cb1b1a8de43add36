// The exported entry points: the one adapter from the ABI to the typed Printer. Each unpacks its
// arguments (lengths and codes count by their low 16 bits, read as signed numbers; a (length,
// pointer) pair becomes a text) and calls the library's printer; no exception ever leaves one.
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "core/result_messages.h"
#include "exports/export_macros.h"
#include "exports/function_table.h"
#include "exports/host_buffers.h"
#include "exports/library_state.h"
#include "printer/printer.h"

#define FP_API TARVIK_EXPORT
#include "tarvik/fp.h"

namespace {

int32_t Low16(int value) { return static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFF); }
int32_t Low8(int value) { return static_cast<int32_t>(static_cast<uint32_t>(value) & 0xFF); }
// Pack codes, quantities and the pack calls' price length count by their low 16 bits unsigned.
int32_t LowUnsigned16(int value) { return static_cast<int32_t>(static_cast<uint32_t>(value) & 0xFFFF); }

// A host text: `length` bytes from `text`, of which the driver reads up to the first zero byte. A
// length of 0 or less is an empty text; a null pointer an absent one (null data, no bytes).
std::string_view Text(int32_t length, const char* text) {
    return text && length > 0 ? std::string_view(text, static_cast<std::size_t>(length)) : std::string_view(text, 0);
}
std::string_view Text16(int length, const char* text) { return Text(Low16(length), text); }

int Code(tarvik::Result result) { return tarvik::CodeOf(result); }

// Runs a call that reports a result code, under the library's lock (one call at a time in the
// process); a driver that could not be created or an unexpected exception (the system running out
// of memory) reports 9, the code for an operation that cannot be carried out.
template <typename Call>
int Guarded(Call call) {
    const tarvik::LibraryLock lock;
    tarvik::Printer* printer = tarvik::LoadedPrinter();
    if (!printer) return 9;
    try {
        return Code(call(*printer));
    } catch (...) {
        return 9;
    }
}

// Runs a call that needs no port (the report names, the driver's identity). When the load step
// could not create the printer, the call runs on one made for it alone, which opens nothing and
// holds nothing; the system running out of memory then gives `failed`.
template <typename Call>
auto WithAnyPrinter(Call call, decltype(call(std::declval<tarvik::Printer&>())) failed) {
    const tarvik::LibraryLock lock;
    try {
        if (tarvik::Printer* printer = tarvik::LoadedPrinter()) return call(*printer);
        const std::unique_ptr<tarvik::Printer> standIn(tarvik::NewLibraryPrinter(tarvik::LoadedPlatform()));
        if (!standIn) return failed;
        return call(*standIn);
    } catch (...) {
        return failed;
    }
}

}  // namespace

extern "C" {

FP_API int FP_CALL FP_GETSTATUS(uint32_t* status) {
    return Guarded([&](tarvik::Printer& p) {
        // A null pointer: the same exchanges on a word of the call's own.
        uint32_t own = 0;
        return p.GetStatus(status ? *status : own);
    });
}

FP_API int FP_CALL FP_OPENRECEIPT(int len1, const char* line1, int len2, const char* line2, int len3,
                                  const char* line3) {
    return Guarded([&](tarvik::Printer& p) {
        return p.OpenReceipt(Text16(len1, line1), Text16(len2, line2), Text16(len3, line3));
    });
}

FP_API int FP_CALL FP_ADDTORECEIPT(int nameLen, const char* name, int qtyLen, const char* qty, int unitLen,
                                   const char* unit, int priceLen, const char* price, int rateLen, const char* rate,
                                   int valueLen, const char* value) {
    return Guarded([&](tarvik::Printer& p) {
        return p.AddToReceipt({Text16(nameLen, name), Text16(qtyLen, qty), Text16(unitLen, unit),
                               Text16(priceLen, price), Text16(rateLen, rate), Text16(valueLen, value)});
    });
}

FP_API int FP_CALL FP_CLOSERECEIPT(int totalLen, const char* total, int len1, const char* line1, int len2,
                                   const char* line2, int len3, const char* line3) {
    return Guarded([&](tarvik::Printer& p) {
        return p.CloseReceipt(Text16(totalLen, total), Text16(len1, line1), Text16(len2, line2), Text16(len3, line3));
    });
}

FP_API int FP_CALL FP_CANCELRECEIPT(void) {
    return Guarded([](tarvik::Printer& p) { return p.CancelReceipt(); });
}

FP_API void FP_CALL FP_REPORTASK(int type, int size, char* name, unsigned char* flag) {
    // Nothing to report: the guard only keeps exceptions in and the call in line with the others.
    WithAnyPrinter(
        [&](tarvik::Printer& p) {
            tarvik::WriteReportAnswer(p.ReportAsk(Low8(type)), Low16(size), name, flag);
            return 0;
        },
        0);
}

FP_API int FP_CALL FP_DOREPORT(int type, int len1, const char* date1, int len2, const char* date2) {
    return Guarded(
        [&](tarvik::Printer& p) { return p.DoReport(Low8(type), Text16(len1, date1), Text16(len2, date2)); });
}

FP_API int FP_CALL FP_CLEARDISPLAY(void) {
    return Guarded([](tarvik::Printer& p) { return p.ClearDisplay(); });
}

FP_API int FP_CALL FP_SHOWDISPLAY(int len1, const char* line1, int len2, const char* line2, int /*reserved1*/,
                                  int /*reserved2*/) {
    return Guarded([&](tarvik::Printer& p) { return p.ShowDisplay(Text16(len1, line1), Text16(len2, line2)); });
}

FP_API int FP_CALL FP_SHOWCLOCK(void) {
    return Guarded([](tarvik::Printer& p) { return p.ShowClock(); });
}

FP_API int FP_CALL FP_OPENDRAWER(int /*reserved*/) {
    return Guarded([](tarvik::Printer& p) { return p.OpenDrawer(); });
}

FP_API int FP_CALL FP_DRIVERINFO(int descLen, char* desc, int verLen, char* ver, int nameLen, char* shortName) {
    return WithAnyPrinter(
        [&](tarvik::Printer& p) {
            return tarvik::WriteDriverInfo(p, Low16(descLen), desc, Low16(verLen), ver, Low16(nameLen), shortName);
        },
        0);
}

FP_API int FP_CALL FP_OPENRECEIPTNUM(int len, const char* number) {
    return Guarded([&](tarvik::Printer& p) { return p.OpenReceiptNum(Text16(len, number)); });
}

FP_API int FP_CALL FP_LOGIN(int numberLen, const char* number, int nameLen, const char* name) {
    return Guarded([&](tarvik::Printer& p) { return p.Login(Text16(numberLen, number), Text16(nameLen, name)); });
}

FP_API int FP_CALL FP_ADDPAYMENT(int form, int amountLen, const char* amount, int nameLen, const char* name) {
    return Guarded([&](tarvik::Printer& p) {
        return p.AddPayment(Low16(form), Text16(amountLen, amount), Text16(nameLen, name));
    });
}

FP_API int FP_CALL FP_ADDPACK(int code, int quantity, int priceLen, const char* price) {
    return Guarded([&](tarvik::Printer& p) {
        return p.AddPack(tarvik::PackKind::Sold, LowUnsigned16(code), LowUnsigned16(quantity),
                         Text(LowUnsigned16(priceLen), price));
    });
}

FP_API int FP_CALL FP_RETURNPACK(int code, int quantity, int priceLen, const char* price) {
    return Guarded([&](tarvik::Printer& p) {
        return p.AddPack(tarvik::PackKind::Returned, LowUnsigned16(code), LowUnsigned16(quantity),
                         Text(LowUnsigned16(priceLen), price));
    });
}

FP_API int FP_CALL FP_CLOSERECEIPTEX(int totalLen, const char* total) {
    return Guarded([&](tarvik::Printer& p) { return p.CloseReceiptEx(Text16(totalLen, total)); });
}

FP_API int FP_CALL FP_RELEASEPORT(void) {
    // Without a printer no port was ever opened: there is nothing to let go.
    return WithAnyPrinter([](tarvik::Printer& p) { return Code(p.ReleasePort()); }, 9);
}

FP_API void FP_CALL FP_ERRINFO(int code, int length, char* buffer) {
    const tarvik::LibraryLock lock;
    tarvik::ErrInfo(Low16(code), Low16(length), buffer);
}

}  // extern "C"

namespace {

// Every row of the table names an entry point of the public header, with 4 bytes per argument.
template <typename R, typename... A>
constexpr int ArgumentBytes(R(FP_CALL*)(A...)) {
    return 4 * static_cast<int>(sizeof...(A));
}
#define TARVIK_CHECK_ENTRY_POINT(ordinal, name, member, bytes) \
    static_assert(ArgumentBytes(&name) == (bytes), #name ": the argument bytes of its row");
TARVIK_FP_FUNCTIONS(TARVIK_CHECK_ENTRY_POINT)
#undef TARVIK_CHECK_ENTRY_POINT

}  // namespace
