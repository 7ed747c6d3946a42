/*
 * Draws random bytes and formats them as 36 characters plus a NUL.
 */
#include "util/uuid.hpp"

#include <uuid/uuid.h>

namespace util {

std::string random_uuid() {
    uuid_t raw;
    uuid_generate_random(raw);
    char text[37];
    uuid_unparse_lower(raw, text);
    return text;
}

}  // namespace util
