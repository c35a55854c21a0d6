/* stb_image compiled into the support tests of sanitizer builds, so that AddressSanitizer and
 * UndefinedBehaviorSanitizer see inside the decoder: its definitions take the place of the
 * shared library's for the support library linked into the tests. Same header, same code. */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
