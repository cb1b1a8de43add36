// The twenty exported functions, one row each, in the order of the public header and of their
// ordinals: X(ordinal, exported name, name inside the project, stdcall argument bytes). The entry
// points, the .def file (checked against this at configure time), the plan's Function, the
// executors and the loaders are made from or checked against it: adding a function is its row
// here, its declaration in tarvik/fp.h, its entry point and its code.
#pragma once

#define TARVIK_FP_FUNCTIONS(X)                  \
    X(1, FP_GETSTATUS, GetStatus, 4)            \
    X(2, FP_OPENRECEIPT, OpenReceipt, 24)       \
    X(3, FP_ADDTORECEIPT, AddToReceipt, 48)     \
    X(4, FP_CLOSERECEIPT, CloseReceipt, 32)     \
    X(5, FP_CANCELRECEIPT, CancelReceipt, 0)    \
    X(6, FP_REPORTASK, ReportAsk, 16)           \
    X(7, FP_DOREPORT, DoReport, 20)             \
    X(8, FP_CLEARDISPLAY, ClearDisplay, 0)      \
    X(9, FP_SHOWDISPLAY, ShowDisplay, 24)       \
    X(10, FP_SHOWCLOCK, ShowClock, 0)           \
    X(11, FP_OPENDRAWER, OpenDrawer, 4)         \
    X(12, FP_DRIVERINFO, DriverInfo, 24)        \
    X(13, FP_OPENRECEIPTNUM, OpenReceiptNum, 8) \
    X(14, FP_LOGIN, Login, 16)                  \
    X(15, FP_ADDPAYMENT, AddPayment, 20)        \
    X(16, FP_ADDPACK, AddPack, 16)              \
    X(17, FP_RETURNPACK, ReturnPack, 16)        \
    X(18, FP_CLOSERECEIPTEX, CloseReceiptEx, 8) \
    X(19, FP_RELEASEPORT, ReleasePort, 0)       \
    X(20, FP_ERRINFO, ErrInfo, 12)

namespace tarvik {

struct ExportedFunction {
    int ordinal;
    const char* name;
    int argumentBytes;  // what a 32-bit stdcall function takes off the stack: 4 per argument
};

constexpr ExportedFunction kExportedFunctions[] = {
#define TARVIK_FP_ROW(ordinal, name, member, bytes) {ordinal, #name, bytes},
    TARVIK_FP_FUNCTIONS(TARVIK_FP_ROW)
#undef TARVIK_FP_ROW
};
constexpr int kExportedFunctionCount = sizeof kExportedFunctions / sizeof kExportedFunctions[0];

// The rows are numbered 1, 2, 3... in order, so a row's index is its ordinal less one.
constexpr bool OrdinalsInOrder() {
    for (int i = 0; i < kExportedFunctionCount; ++i) {
        if (kExportedFunctions[i].ordinal != i + 1) return false;
    }
    return true;
}
static_assert(OrdinalsInOrder(), "the rows of TARVIK_FP_FUNCTIONS are numbered 1, 2, 3... in order");

}  // namespace tarvik
