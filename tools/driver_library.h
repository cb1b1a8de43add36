// One deliverable loaded at run time with its twenty entry points looked up by name: the one
// loader of the tarvik tool and of the tests that load the built libraries. An entry point the
// library does not export stays null, so the caller can say which one is missing. Unloaded when the
// object goes.
#pragma once

#include <dlfcn.h>

#include <string>
#include <utility>

#include "tarvik/fp.h"

namespace tarvik {

class DriverLibrary {
public:
    // Loads a library (a path, or a file name for the system's library path).
    explicit DriverLibrary(const std::string& path) : path_(path) {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* why = dlerror();
            error_ = why ? why : "cannot load " + path;
            return;
        }
        Look("FP_GETSTATUS", &GetStatus);
        Look("FP_OPENRECEIPT", &OpenReceipt);
        Look("FP_ADDTORECEIPT", &AddToReceipt);
        Look("FP_CLOSERECEIPT", &CloseReceipt);
        Look("FP_CANCELRECEIPT", &CancelReceipt);
        Look("FP_REPORTASK", &ReportAsk);
        Look("FP_DOREPORT", &DoReport);
        Look("FP_CLEARDISPLAY", &ClearDisplay);
        Look("FP_SHOWDISPLAY", &ShowDisplay);
        Look("FP_SHOWCLOCK", &ShowClock);
        Look("FP_OPENDRAWER", &OpenDrawer);
        Look("FP_DRIVERINFO", &DriverInfo);
        Look("FP_OPENRECEIPTNUM", &OpenReceiptNum);
        Look("FP_LOGIN", &Login);
        Look("FP_ADDPAYMENT", &AddPayment);
        Look("FP_ADDPACK", &AddPack);
        Look("FP_RETURNPACK", &ReturnPack);
        Look("FP_CLOSERECEIPTEX", &CloseReceiptEx);
        Look("FP_RELEASEPORT", &ReleasePort);
        Look("FP_ERRINFO", &ErrInfo);
    }
    ~DriverLibrary() {
        if (handle_) dlclose(handle_);
    }
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }
    // Looks an entry point up by name; null when the library does not export it.
    void* Find(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

    // The names of the entry points this library lacks, in the header's order, space-separated.
    std::string MissingNames() const {
        const std::pair<const void*, const char*> entries[] = {
            {Address(GetStatus), "FP_GETSTATUS"},         {Address(OpenReceipt), "FP_OPENRECEIPT"},
            {Address(AddToReceipt), "FP_ADDTORECEIPT"},   {Address(CloseReceipt), "FP_CLOSERECEIPT"},
            {Address(CancelReceipt), "FP_CANCELRECEIPT"}, {Address(ReportAsk), "FP_REPORTASK"},
            {Address(DoReport), "FP_DOREPORT"},           {Address(ClearDisplay), "FP_CLEARDISPLAY"},
            {Address(ShowDisplay), "FP_SHOWDISPLAY"},     {Address(ShowClock), "FP_SHOWCLOCK"},
            {Address(OpenDrawer), "FP_OPENDRAWER"},       {Address(DriverInfo), "FP_DRIVERINFO"},
            {Address(OpenReceiptNum), "FP_OPENRECEIPTNUM"}, {Address(Login), "FP_LOGIN"},
            {Address(AddPayment), "FP_ADDPAYMENT"},       {Address(AddPack), "FP_ADDPACK"},
            {Address(ReturnPack), "FP_RETURNPACK"},       {Address(CloseReceiptEx), "FP_CLOSERECEIPTEX"},
            {Address(ReleasePort), "FP_RELEASEPORT"},     {Address(ErrInfo), "FP_ERRINFO"},
        };
        std::string out;
        for (const auto& [entry, name] : entries) {
            if (entry) continue;
            if (!out.empty()) out += ' ';
            out += name;
        }
        return out;
    }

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

protected:
    // For a library whose entry points are already in the process (tests that link them): nothing
    // is loaded, the caller fills the pointers.
    DriverLibrary() = default;

private:
    template <typename F>
    void Look(const char* name, F* place) {
        *place = reinterpret_cast<F>(dlsym(handle_, name));
    }
    template <typename F>
    static const void* Address(F function) {
        return reinterpret_cast<const void*>(function);
    }

    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};

}  // namespace tarvik
