#include "ZembKit/core/Platform/ZembSdBusLibrary.hpp"

#include <dlfcn.h>

#include <cerrno>
#include <type_traits>

namespace {

template <class Result>
Result unavailableResult() {
    if constexpr (std::is_void_v<Result>) {
        return;
    } else if constexpr (std::is_pointer_v<Result>) {
        return nullptr;
    } else {
        // sd-bus itself reports errors as negative errno values, so a caller's usual check catches
        // this one.
        return Result(-ENOSYS);
    }
}

// A stand-in with the function's own signature, C variadic ones included.
template <class Function>
struct Unavailable;
template <class Result, class... Arguments>
struct Unavailable<Result (*)(Arguments...)> {
    static Result call(Arguments...) { return unavailableResult<Result>(); }
};
// C variadic functions have a different type, which the specialisation above does not match.
template <class Result, class... Arguments>
struct Unavailable<Result (*)(Arguments..., ...)> {
    static Result call(Arguments..., ...) { return unavailableResult<Result>(); }
};

}  // namespace

const ZembSdBusLibrary& ZembSdBusLibrary::shared() {
    // Never unloaded: buses held by other statics are closed after every destructor ran.
    static const ZembSdBusLibrary* const library = new ZembSdBusLibrary("libsystemd.so.0");
    return *library;
}

ZembSdBusLibrary::ZembSdBusLibrary(const char* file) {
    handle_ = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = ::dlerror();
        loadError_ = reason != nullptr ? reason : std::string(file) + " could not be loaded";
        useUnavailableFunctions();
        return;
    }
    std::string missing;
#define ZEMB_SD_BUS_LOOKUP(name)                                      \
    name = reinterpret_cast<decltype(name)>(::dlsym(handle_, #name)); \
    if (name == nullptr)                                              \
        missing += missing.empty() ? #name : ", " #name;
    // Goes through the whole list even after a miss, so that loadError() can name every absent
    // function.
    ZEMB_SD_BUS_FUNCTIONS(ZEMB_SD_BUS_LOOKUP)
#undef ZEMB_SD_BUS_LOOKUP
    if (!missing.empty()) {
        loadError_ = std::string(file) + " lacks " + missing;
        ::dlclose(handle_);
        handle_ = nullptr;
        // Also replaces the pointers that were found, since they lead into the library just
        // closed.
        useUnavailableFunctions();
    }
}

ZembSdBusLibrary::~ZembSdBusLibrary() {
    if (handle_ != nullptr)
        ::dlclose(handle_);
}

void ZembSdBusLibrary::useUnavailableFunctions() {
#define ZEMB_SD_BUS_UNAVAILABLE(name) name = &Unavailable<decltype(name)>::call;
    ZEMB_SD_BUS_FUNCTIONS(ZEMB_SD_BUS_UNAVAILABLE)
#undef ZEMB_SD_BUS_UNAVAILABLE
}
