// jsoncpp's reader of standard input streams reads through an input stream
// iterator whose one out-of-line call is the stream buffer's sgetc. Defined
// here, the call is satisfied inside the library; taken from the C++ runtime
// it would bring along the runtime's stream buffer object and with it the
// whole locale (see jsoncpp_prelude.h).
#include <streambuf>

template std::streambuf::int_type std::streambuf::sgetc();
