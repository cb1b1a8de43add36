/*
 * Loads a driver library at run time and looks up its twenty FP_ entry points by name. Load opens
 * the library and fills one pointer member per entry point, leaving null any pointer the library
 * does not export. MissingNames reports the null pointers by name. The destructor closes the
 * library only if it was opened.
 */
#include "driver_library.h"

#include <dlfcn.h>

#include <utility>

namespace tarvik::cli {
namespace {

// The dlsym result is cast to the member's pointer type, so a name the library does not export
// stores null.
template <typename F>
void Find(void* handle, const char* name, F* place) {
    *place = reinterpret_cast<F>(dlsym(handle, name));
}

}  // namespace

bool DriverLibrary::Load(const std::string& path, std::string* error) {
    Path = path;
    // RTLD_NOW resolves every undefined symbol at load time, so a library that cannot be linked
    // fails here rather than at its first call. RTLD_LOCAL keeps its symbols from resolving other
    // libraries loaded later.
    Handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Handle) {
        *error = dlerror();
        return false;
    }
    // Load returns true once the library opens, however many entry points are missing. The caller
    // finds the missing ones with MissingNames.
    Find(Handle, "FP_GETSTATUS", &GetStatus);
    Find(Handle, "FP_OPENRECEIPT", &OpenReceipt);
    Find(Handle, "FP_ADDTORECEIPT", &AddToReceipt);
    Find(Handle, "FP_CLOSERECEIPT", &CloseReceipt);
    Find(Handle, "FP_CANCELRECEIPT", &CancelReceipt);
    Find(Handle, "FP_REPORTASK", &ReportAsk);
    Find(Handle, "FP_DOREPORT", &DoReport);
    Find(Handle, "FP_CLEARDISPLAY", &ClearDisplay);
    Find(Handle, "FP_SHOWDISPLAY", &ShowDisplay);
    Find(Handle, "FP_SHOWCLOCK", &ShowClock);
    Find(Handle, "FP_OPENDRAWER", &OpenDrawer);
    Find(Handle, "FP_DRIVERINFO", &DriverInfo);
    Find(Handle, "FP_OPENRECEIPTNUM", &OpenReceiptNum);
    Find(Handle, "FP_LOGIN", &Login);
    Find(Handle, "FP_ADDPAYMENT", &AddPayment);
    Find(Handle, "FP_ADDPACK", &AddPack);
    Find(Handle, "FP_RETURNPACK", &ReturnPack);
    Find(Handle, "FP_CLOSERECEIPTEX", &CloseReceiptEx);
    Find(Handle, "FP_RELEASEPORT", &ReleasePort);
    Find(Handle, "FP_ERRINFO", &ErrInfo);
    return true;
}

std::string DriverLibrary::MissingNames() const {
    // The names follow the same order as the lookups in Load.
    const std::pair<const void*, const char*> entries[] = {
        {reinterpret_cast<const void*>(GetStatus), "FP_GETSTATUS"},
        {reinterpret_cast<const void*>(OpenReceipt), "FP_OPENRECEIPT"},
        {reinterpret_cast<const void*>(AddToReceipt), "FP_ADDTORECEIPT"},
        {reinterpret_cast<const void*>(CloseReceipt), "FP_CLOSERECEIPT"},
        {reinterpret_cast<const void*>(CancelReceipt), "FP_CANCELRECEIPT"},
        {reinterpret_cast<const void*>(ReportAsk), "FP_REPORTASK"},
        {reinterpret_cast<const void*>(DoReport), "FP_DOREPORT"},
        {reinterpret_cast<const void*>(ClearDisplay), "FP_CLEARDISPLAY"},
        {reinterpret_cast<const void*>(ShowDisplay), "FP_SHOWDISPLAY"},
        {reinterpret_cast<const void*>(ShowClock), "FP_SHOWCLOCK"},
        {reinterpret_cast<const void*>(OpenDrawer), "FP_OPENDRAWER"},
        {reinterpret_cast<const void*>(DriverInfo), "FP_DRIVERINFO"},
        {reinterpret_cast<const void*>(OpenReceiptNum), "FP_OPENRECEIPTNUM"},
        {reinterpret_cast<const void*>(Login), "FP_LOGIN"},
        {reinterpret_cast<const void*>(AddPayment), "FP_ADDPAYMENT"},
        {reinterpret_cast<const void*>(AddPack), "FP_ADDPACK"},
        {reinterpret_cast<const void*>(ReturnPack), "FP_RETURNPACK"},
        {reinterpret_cast<const void*>(CloseReceiptEx), "FP_CLOSERECEIPTEX"},
        {reinterpret_cast<const void*>(ReleasePort), "FP_RELEASEPORT"},
        {reinterpret_cast<const void*>(ErrInfo), "FP_ERRINFO"},
    };
    std::string out;
    for (const auto& [entry, name] : entries) {
        // Present entry points are skipped. The result is the missing names separated by single
        // spaces, or empty when none is missing.
        if (entry) continue;
        if (!out.empty()) out += ' ';
        out += name;
    }
    return out;
}

DriverLibrary::~DriverLibrary() {
    // A handle that never opened is not closed.
    if (Handle) dlclose(Handle);
}

}  // namespace tarvik::cli
