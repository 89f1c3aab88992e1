// Small replacements for two pieces of the static C++ runtime that would
// otherwise pull in most of it: the default terminate handler (with its
// demangler and printf) and the library's exception throwers (with the
// std::logic_error family and its copy-on-write strings). Linked into the
// module only.
#include <cstdlib>
#include <new>

namespace {

// What the library's containers throw for a length or index out of range,
// or a call of an empty std::function. Nothing catches it by type: the
// extraction's catch-all turns it into an internal error, and outside the
// extraction it terminates the process, as the library's types did.
struct LibraryLogicError {};

}  // namespace

namespace __gnu_cxx {
// A GUI process has no stderr to name the exception on.
[[noreturn]] void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {
[[noreturn]] void __throw_bad_alloc() { throw std::bad_alloc(); }
[[noreturn]] void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
[[noreturn]] void __throw_length_error(const char*) { throw LibraryLogicError(); }
[[noreturn]] void __throw_logic_error(const char*) { throw LibraryLogicError(); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { throw LibraryLogicError(); }
[[noreturn]] void __throw_bad_function_call() { throw LibraryLogicError(); }
}  // namespace std
