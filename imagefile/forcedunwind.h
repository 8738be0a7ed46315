#pragma once
// A thread ended by force (QThread::terminate, pthread_cancel) unwinds with
// an exception that has no object behind it. A handler that catches
// everything must let it go on, or the C library ends the program:
//     } catch (abi::__forced_unwind&) {
//         throw;
//     } catch (...) {
// That first handler binds a reference to the missing object, which the
// undefined-behaviour checker takes for a null reference; the functions
// holding such a handler are marked with KEEPS_NO_FORCED_UNWIND so that
// their null checks leave it be.
#include <cxxabi.h>

#if defined(__GNUC__) || defined(__clang__)
#define KEEPS_NO_FORCED_UNWIND __attribute__((no_sanitize("null")))
#else
#define KEEPS_NO_FORCED_UNWIND
#endif
