// SHA-256 from OpenSSL, as hashlib.sha256(data).hexdigest() writes it.
#pragma once

#include <string>
#include <string_view>

namespace platform::digest {

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace platform::digest
