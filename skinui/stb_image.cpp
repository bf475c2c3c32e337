// The PNG decoder of the skins, in a unit of its own: the start decodes the
// main window's frame on its way to the first picture, so this unit is built
// for speed while the rest of the product is built for size.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb_image.h>
