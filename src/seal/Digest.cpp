/*
 * Hashes with OpenSSL and draws random bytes from the kernel, leaving the layout of the hashed
 * bytes and the hex encoding to SealFormat. A failed hash or random call throws, so no caller
 * receives a partly filled value.
 */
#include "seal/Digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "seal/SealMessage.h"

std::string SecureRandomHex(size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    size_t filled = 0;
    while (filled < bytes) {
        ssize_t got = ::getrandom(buffer.data() + filled, bytes - filled, 0);
        // A signal can interrupt getrandom, and it may return fewer bytes than asked, so the loop
        // retries on EINTR and otherwise goes on after the bytes already filled.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw std::runtime_error("getrandom failed");
        filled += static_cast<size_t>(got);
    }
    return SealFormat::Hex(buffer.data(), bytes);
}

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return SealFormat::Hex(digest, size);
}

std::string SealCommitment(uint64_t seed, std::string_view saltHex) {
    const std::string message = SealFormat::Message(seed, saltHex);
    // A valid salt gives 24 bytes, so an empty message means a malformed one; hashing it anyway
    // would give a digest that looks like a real commitment.
    return message.empty() ? std::string() : Sha256Hex(message);
}

std::string RandomSaltHex() { return SecureRandomHex(SealFormat::SaltBytes); }

std::string SimSaltHex(uint64_t seed) {
    std::string text = "callbreak sim salt";
    for (int shift = 56; shift >= 0; shift -= 8) text += static_cast<char>((seed >> shift) & 0xff);
    // The cut keeps 32 of the 64 digits, lower-case, so the result passes IsSaltHex.
    return Sha256Hex(text).substr(0, SealFormat::SaltDigits);
}

uint64_t DailySeed(std::string_view secret, std::string_view date, std::string_view variant) {
    const std::string text = SealFormat::DailyText(date, variant);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const bool made =
        secret.empty()
            ? EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) == 1
            : HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
                   reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &size) != nullptr;
    if (!made || size < 8) throw std::runtime_error("SHA-256 failed");
    uint64_t seed = 0;
    // Digest bytes 01 02 03 04 05 06 07 08 give 0x0102030405060708, the value SeedOfDigest reads
    // from the hex form.
    for (int i = 0; i < 8; ++i) seed = seed << 8 | digest[i];
    return seed;
}
