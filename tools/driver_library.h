// One deliverable loaded at run time, with its twenty entry points looked up by name. An entry
// point the library does not export stays null, so the tool can say which one is missing.
#pragma once

#include <string>

#include "tarvik/fp.h"

namespace tarvik::cli {

struct DriverLibrary {
    // Loads a library (a path, or a file name for the system's library path).
    bool Load(const std::string& path, std::string* error);
    ~DriverLibrary();

    // The names of the entry points this library lacks, in the header's order.
    std::string MissingNames() const;

    void* Handle = nullptr;
    std::string Path;
    decltype(&FP_GETSTATUS) GetStatus = nullptr;
    decltype(&FP_OPENRECEIPT) OpenReceipt = nullptr;
    decltype(&FP_ADDTORECEIPT) AddToReceipt = nullptr;
    decltype(&FP_CLOSERECEIPT) CloseReceipt = nullptr;
    decltype(&FP_CANCELRECEIPT) CancelReceipt = nullptr;
    decltype(&FP_REPORTASK) ReportAsk = nullptr;
    decltype(&FP_DOREPORT) DoReport = nullptr;
    decltype(&FP_CLEARDISPLAY) ClearDisplay = nullptr;
    decltype(&FP_SHOWDISPLAY) ShowDisplay = nullptr;
    decltype(&FP_SHOWCLOCK) ShowClock = nullptr;
    decltype(&FP_OPENDRAWER) OpenDrawer = nullptr;
    decltype(&FP_DRIVERINFO) DriverInfo = nullptr;
    decltype(&FP_OPENRECEIPTNUM) OpenReceiptNum = nullptr;
    decltype(&FP_LOGIN) Login = nullptr;
    decltype(&FP_ADDPAYMENT) AddPayment = nullptr;
    decltype(&FP_ADDPACK) AddPack = nullptr;
    decltype(&FP_RETURNPACK) ReturnPack = nullptr;
    decltype(&FP_CLOSERECEIPTEX) CloseReceiptEx = nullptr;
    decltype(&FP_RELEASEPORT) ReleasePort = nullptr;
    decltype(&FP_ERRINFO) ErrInfo = nullptr;
};

}  // namespace tarvik::cli
