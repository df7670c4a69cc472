/*
 * Makes a key from 16 random bytes spelt in hexadecimal. make asks getrandom first and turns to
 * /dev/urandom only when that call fails, so a reason in `why` is about the device. The caller's
 * key is left as it was until one source has filled the whole buffer.
 */
#include "shop/CheckoutKey.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace checkout_key {
namespace {

constexpr std::size_t keyBytes = 16;

// getrandom(2) blocks only until the kernel's pool is first seeded; a kernel
// without it (or a sandbox that refuses it) still has /dev/urandom.
bool fromGetrandom(unsigned char *bytes) {
    std::size_t filled = 0;
    // A call may give fewer bytes than asked, so each pass asks for the rest; an interrupted one
    // adds nothing and is repeated.
    while (filled < keyBytes) {
        const ssize_t got = getrandom(bytes + filled, keyBytes - filled, 0);
        if (got < 0 && errno != EINTR) {
            return false;
        }
        filled += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    return true;
}

bool fromDevice(unsigned char *bytes, std::string &why) {
    const int device = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (device < 0) {
        why = std::string("/dev/urandom cannot be opened: ") + std::strerror(errno);
        return false;
    }
    std::size_t filled = 0;
    while (filled < keyBytes) {
        const ssize_t got = read(device, bytes + filled, keyBytes - filled);
        // End of file must count as a failure, or the loop would never end.
        if (got <= 0 && !(got < 0 && errno == EINTR)) {
            // The reason is built before close, which may change errno.
            why = std::string("/dev/urandom cannot be read: ") +
                  (got == 0 ? "end of file" : std::strerror(errno));
            close(device);
            return false;
        }
        filled += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    close(device);
    return true;
}

}  // namespace

bool make(std::string &key, std::string &why) {
    std::array<unsigned char, keyBytes> bytes{};
    if (!fromGetrandom(bytes.data()) && !fromDevice(bytes.data(), why)) {
        return false;
    }
    static const char digits[] = "0123456789abcdef";
    key.clear();
    for (unsigned char byte : bytes) {
        // The high half goes first: 0x0a becomes "0a", so each byte gives two digits.
        key += digits[byte >> 4];
        key += digits[byte & 0x0f];
    }
    return true;
}

}  // namespace checkout_key
