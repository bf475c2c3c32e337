// The C++ runtime's default terminate handler prints the type of the pending
// exception, and for that links its demangler and a good part of iostreams
// into the executable. The client never relies on that text: its own
// definition here, found before the runtime's, only aborts.
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
