// The SDK wire codec's cost beside the zlib work it cannot avoid: encode and
// decode of a small (200-byte) and a large (64 KiB) JSON object, each next to
// plain zlib gzip and gunzip of the same wire text. After the runs it prints
// codec time / zlib time for each case.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/Digest.h"
#include "sdk/NetWoring/NetWorkManager/DecodeGzipBase64.h"
#include "sdk/NetWoring/NetWorkManager/RDNGzipUtillity.h"

using foundation::Bytes;
using nlohmann::json;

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

Bytes zlibGzip(const std::string& text) {
    z_stream s{};
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&s, text.size()));
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::string zlibGunzip(const Bytes& body, std::size_t expected) {
    std::string out(expected, '\0');
    z_stream s{};
    inflateInit2(&s, 15 + 32);
    s.next_in = const_cast<Bytef*>(body.data());
    s.avail_in = static_cast<uInt>(body.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    inflate(&s, Z_FINISH);
    out.resize(s.total_out);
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

void encodeCodec(benchmark::State& state) {
    const Sample& s = sample(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(DecodeGzipBase64::codingJSON(s.object));
}

void encodeZlib(benchmark::State& state) {
    const Sample& s = sample(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(zlibGzip(s.clientText));
}

void decodeCodec(benchmark::State& state) {
    const Sample& s = sample(static_cast<std::size_t>(state.range(0)));
    if (DecodeGzipBase64::decodingJSON(s.serverBody) != s.object) state.SkipWithError("decode differs");
    for (auto _ : state) benchmark::DoNotOptimize(DecodeGzipBase64::decodingJSON(s.serverBody));
}

void decodeZlib(benchmark::State& state) {
    const Sample& s = sample(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(zlibGunzip(s.serverBody, s.serverText.size()));
}

BENCHMARK(encodeCodec)->Arg(200)->Arg(65536);
BENCHMARK(encodeZlib)->Arg(200)->Arg(65536);
BENCHMARK(decodeCodec)->Arg(200)->Arg(65536);
BENCHMARK(decodeZlib)->Arg(200)->Arg(65536);

// Keeps each run's time per iteration so the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const {
        std::printf("\ncodec time / plain zlib time of the same wire text:\n");
        for (const char* step : {"encode", "decode"}) {
            for (const char* size : {"200", "65536"}) {
                auto codec = times_.find(std::string(step) + "Codec/" + size);
                auto zlib = times_.find(std::string(step) + "Zlib/" + size);
                if (codec == times_.end() || zlib == times_.end() || zlib->second <= 0) continue;
                std::printf("  %s %6s-byte JSON: %.2f\n", step, size, codec->second / zlib->second);
            }
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const Sample& small = sample(200);
    const Sample& large = sample(65536);
    std::printf("JSON sizes: %zu and %zu bytes; client wire texts: %zu and %zu bytes\n", small.object.dump().size(),
                large.object.dump().size(), small.clientText.size(), large.clientText.size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
