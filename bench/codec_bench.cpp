// The SDK wire codec's cost beside the zlib work it cannot avoid: encode and
// decode of 200-byte, 64 KiB and 1 MiB JSON objects, each next to plain zlib
// gzip of the writer's wire text (same level) and gunzip of the answer body.
// Both sides run alternately in short rounds; for each size it prints
// (encode + decode) / (gzip + gunzip), each step's own ratio, the ratio against
// zlib making a new state for every call, and the peak memory of a decode beyond the parsed
// result, as a multiple of the JSON's size.
#include <zlib.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/BenchRatios.h"
#include "platform/foundation/Digest.h"
#include "sdk/NetWoring/NetWorkManager/DecodeGzipBase64.h"
#include "sdk/NetWoring/NetWorkManager/RDNGzipUtillity.h"

using foundation::Bytes;
using nlohmann::json;

// Live and peak bytes allocated through operator new (every buffer of the
// codec that grows with the text: JSON text, parsed value, windows).
namespace {
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* counted(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const std::size_t now = liveBytes += malloc_usable_size(p);
    for (std::size_t peak = peakBytes; now > peak && !peakBytes.compare_exchange_weak(peak, now);) {
    }
    return p;
}

void uncounted(void* p) {
    if (!p) return;
    liveBytes -= malloc_usable_size(p);
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

// An answer-like object whose compact JSON text is exactly `bytes` long.
json objectOfSize(std::size_t bytes) {
    json object = {{"a", "1"}, {"b", "player01"}, {"g", "登录成功"}};
    std::size_t size = object.dump().size();
    for (int i = 0; size + 60 < bytes; ++i) {
        const std::string key = "k" + std::to_string(i);
        const std::string value = "记录 record " + std::to_string(i);
        object[key] = value;
        size += key.size() + value.size() + 6;  // two pairs of quotes, a colon and a comma
    }
    const std::size_t rest = bytes - object.dump().size() - std::string(",\"pad\":\"\"").size();
    object["pad"] = std::string(rest, 'x');
    return object;
}

// The wire text of `object` as the server writes it (base64 in one piece),
// which the client's reader takes.
std::string serverWireText(const json& object) {
    const std::string base64 = foundation::Digest::base64Encode(object.dump());
    auto table = DecodeGzipBase64::getArray();
    std::string wire = "x";
    for (std::size_t i = 0; i < base64.size(); ++i) {
        if (i) wire += '_';
        wire += std::to_string(static_cast<int>(base64[i]) + static_cast<int>(table[i % 64][0]));
    }
    return wire + "y";
}

// The wire text the client's writer produces (before gzip).
std::string clientWireText(const json& object) {
    return foundation::toString(RDNGzipUtillity::uncompressZippedData(*DecodeGzipBase64::codingJSON(object)).value());
}

// The zlib work of the floor, its deflate and inflate states kept from call
// to call (as the codec keeps its own): gzip of a text at the writer's level
// and settings, gunzip of a body into a buffer of the known size.
struct Zlib {
    z_stream deflater{};
    z_stream inflater{};
    Zlib() {
        deflateInit2(&deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        inflateInit2(&inflater, 15 + 32);
    }
    ~Zlib() {
        deflateEnd(&deflater);
        inflateEnd(&inflater);
    }
};

Zlib& zlib() {
    static Zlib z;
    return z;
}

Bytes gzipWith(z_stream& s, const std::string& text) {
    Bytes out(deflateBound(&s, text.size()));
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    return out;
}

std::string gunzipWith(z_stream& s, const Bytes& body, std::size_t expected) {
    std::string out(expected, '\0');
    s.next_in = const_cast<Bytef*>(body.data());
    s.avail_in = static_cast<uInt>(body.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    inflate(&s, Z_FINISH);
    out.resize(s.total_out);
    return out;
}

Bytes zlibGzip(const std::string& text) {
    deflateReset(&zlib().deflater);
    return gzipWith(zlib().deflater, text);
}

std::string zlibGunzip(const Bytes& body, std::size_t expected) {
    inflateReset(&zlib().inflater);
    return gunzipWith(zlib().inflater, body, expected);
}

// The same work with a new zlib state for each call, as a plain caller of
// zlib would do it (shown for comparison only).
Bytes freshGzip(const std::string& text) {
    z_stream s{};
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    Bytes out = gzipWith(s, text);
    deflateEnd(&s);
    return out;
}

std::string freshGunzip(const Bytes& body, std::size_t expected) {
    z_stream s{};
    inflateInit2(&s, 15 + 32);
    std::string out = gunzipWith(s, body, expected);
    inflateEnd(&s);
    return out;
}

struct Sample {
    json object;
    std::string clientText;  // what the writer gzips
    std::string serverText;  // what the reader inflates
    Bytes serverBody;
};

const Sample& sample(std::size_t bytes) {
    static std::map<std::size_t, Sample> samples;
    auto it = samples.find(bytes);
    if (it == samples.end()) {
        Sample s;
        s.object = objectOfSize(bytes);
        s.clientText = clientWireText(s.object);
        s.serverText = serverWireText(s.object);
        s.serverBody = zlibGzip(s.serverText);
        it = samples.emplace(bytes, std::move(s)).first;
    }
    return it->second;
}

// Peak bytes held during one decode beyond what was held before it and the
// parsed value it returns, over the JSON's size.
double decodePeakOverJson(const Sample& s) {
    (void)DecodeGzipBase64::decodingJSON(s.serverBody);  // per-thread state made before measuring
    const std::size_t before = liveBytes;
    peakBytes = before;
    auto value = DecodeGzipBase64::decodingJSON(s.serverBody);
    const std::size_t result = liveBytes - before;
    const std::size_t peak = peakBytes - before;
    return static_cast<double>(peak - result) / static_cast<double>(s.object.dump().size());
}

}  // namespace

int main() {
    bool met = true;
    std::printf("codec (encode + decode) / (gzip of the writer's wire text + gunzip of the answer body):\n");
    for (std::size_t size : {std::size_t{200}, std::size_t{65536}, std::size_t{1} << 20}) {
        const Sample& s = sample(size);
        if (DecodeGzipBase64::decodingJSON(s.serverBody) != s.object) {
            std::printf("  the %zu-byte answer does not decode to its object\n", size);
            return 1;
        }
        std::printf(" JSON of %zu bytes: writer's wire text %zu bytes, answer body %zu bytes\n", s.object.dump().size(),
                    s.clientText.size(), s.serverBody.size());
        auto encode = [&] { (void)DecodeGzipBase64::codingJSON(s.object); };
        auto decode = [&] { (void)DecodeGzipBase64::decodingJSON(s.serverBody); };
        auto gzip = [&] { (void)zlibGzip(s.clientText); };
        auto gunzip = [&] { (void)zlibGunzip(s.serverBody, s.serverText.size()); };
        const int rounds = size > 100000 ? 7 : 15;
        met = bench::report("encode + decode", bench::compare([&] { encode(), decode(); }, [&] { gzip(), gunzip(); }, rounds),
                            1.2) && met;
        bench::report("  encode alone", bench::compare(encode, gzip, rounds), 0);
        bench::report("  decode alone", bench::compare(decode, gunzip, rounds), 0);
        bench::report("  against zlib with a new state per call",
                      bench::compare([&] { encode(), decode(); },
                                     [&] { (void)freshGzip(s.clientText), (void)freshGunzip(s.serverBody, s.serverText.size()); },
                                     rounds),
                      0);
        const double peak = decodePeakOverJson(s);
        const bool small = peak <= 4;
        met = small && met;
        std::printf("  %-34s %6.2f x the JSON's size  (goal <= 4) %s\n", "peak memory of a decode", peak,
                    small ? "met" : "NOT MET");
    }
    std::printf(met ? "every goal met\n" : "a goal was NOT met\n");
    return 0;
}
