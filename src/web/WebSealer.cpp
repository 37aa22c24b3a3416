/*
 * Makes salts and digests with the browser's help. A digest is asked for in Sha256 and answered in
 * cb_web_sealed, with the callback kept in Waiting under a number in between. Failures reach the
 * caller as an empty string, never as a missing call from cb_web_sealed for a number still
 * waiting.
 */
#include "WebSealer.h"

#include <emscripten.h>

#include <array>
#include <map>

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "seal/SealMessage.h"

EM_JS(int, cb_js_random_bytes, (uint8_t* out, int size), { return CB.randomBytes(out, size); });
EM_JS(void, cb_js_sha256, (int id, const uint8_t* bytes, int size), { CB.sha256(id, bytes, size); });

namespace {
std::map<int, std::function<void(std::string)>>& Waiting() {
    static std::map<int, std::function<void(std::string)>> waiting;
    return waiting;
}
int nextId = 1;
}  // namespace

std::string WebSealer::NewSalt(uint64_t) {
    std::array<uint8_t, SealFormat::SaltBytes> bytes{};
    // Zero means no random bytes were made; the empty salt returned tells the caller so.
    if (!cb_js_random_bytes(bytes.data(), static_cast<int>(bytes.size()))) {
        Log::Error("Match not sealed: the browser has no secure random source");
        return {};
    }
    return SealFormat::Hex(bytes.data(), bytes.size());
}

void WebSealer::Commit(uint64_t seed, const std::string& salt, std::function<void(std::string)> done) {
    const std::string message = SealFormat::Message(seed, salt);
    // This path calls done at once, before Commit returns, unlike the posted answer below.
    if (message.empty()) return done({});
    Sha256(message, std::move(done));
}

void WebSealer::Sha256(const std::string& message, std::function<void(std::string)> done) {
    const int id = nextId++;
    // Registered before the request goes out, so the answer finds its callback however soon it
    // comes.
    Waiting()[id] = std::move(done);
    cb_js_sha256(id, reinterpret_cast<const uint8_t*>(message.data()), static_cast<int>(message.size()));
}

// The page's answer: the digest in hex, or "" when the browser could not make it.
extern "C" EMSCRIPTEN_KEEPALIVE void cb_web_sealed(int id, const char* digest) {
    auto it = Waiting().find(id);
    // An unknown number, or a second answer to the same one, is ignored.
    if (it == Waiting().end()) return;
    // Moved out first, because erasing the entry destroys the stored callback.
    auto done = std::move(it->second);
    Waiting().erase(it);
    std::string commitment = digest ? digest : "";
    if (!SealFormat::IsCommitmentHex(commitment)) {
        Log::Error("Match not sealed: the browser could not make the digest");
        commitment.clear();
    }
    MainThread::Post([done = std::move(done), commitment] { done(commitment); });
}
