// One deliverable loaded at run time with its twenty entry points looked up by name: the one
// loader of the tarvik tool and of the tests that load the built libraries. An entry point the
// library does not export stays null, so the caller can say which one is missing. Unloaded when the
// object goes.
#pragma once

#include <dlfcn.h>

#include <string>
#include <utility>

#include "exports/function_table.h"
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
#define TARVIK_LOOK(ordinal, name, member, bytes) Look(#name, &member);
        TARVIK_FP_FUNCTIONS(TARVIK_LOOK)
#undef TARVIK_LOOK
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
#define TARVIK_ENTRY(ordinal, name, member, bytes) {Address(member), #name},
            TARVIK_FP_FUNCTIONS(TARVIK_ENTRY)
#undef TARVIK_ENTRY
        };
        std::string out;
        for (const auto& [entry, name] : entries) {
            if (entry) continue;
            if (!out.empty()) out += ' ';
            out += name;
        }
        return out;
    }

    // One pointer per row of the table, named as the row's function inside the project.
#define TARVIK_MEMBER(ordinal, name, member, bytes) decltype(&name) member = nullptr;
    TARVIK_FP_FUNCTIONS(TARVIK_MEMBER)
#undef TARVIK_MEMBER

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
