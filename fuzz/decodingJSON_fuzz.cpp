// Any answer body the transport can receive goes through the SDK wire codec's
// reader: it gives a JSON object or array, or nothing; never a crash, a hang
// or a sanitizer report. Every response model is then made from the value, as
// the request sets do with a decoded answer.
//
// An input starting with "R" is a pattern: the rest of it repeated into a wire
// text of 1 to 16 MiB (the second byte chooses), in a well-formed gzip
// member, so that oversized and inflating answers are explored too, on both
// sides of the reader's 8 MiB inflate limit.
//
// Bounded run (new inputs go to the first, scratch folder; the seeds stay):
//     build/fuzz/fuzz/decodingJSON_fuzz -max_total_time=20 -close_fd_mask=2 \
//         "$(mktemp -d)" fuzz/corpus/decodingJSON
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "sdk/NetWoring/Model/GameDetail.h"
#include "sdk/NetWoring/Model/GetMyRRResult.h"
#include "sdk/NetWoring/Model/HelpQQAndTel.h"
#include "sdk/NetWoring/Model/KVBASEResponse.h"
#include "sdk/NetWoring/Model/LoginOut.h"
#include "sdk/NetWoring/Model/LoginResult.h"
#include "sdk/NetWoring/Model/MZbPay.h"
#include "sdk/NetWoring/Model/NotifyServer.h"
#include "sdk/NetWoring/Model/OrderRecords.h"
#include "sdk/NetWoring/Model/PayWay.h"
#include "sdk/NetWoring/Model/QQPayInfo.h"
#include "sdk/NetWoring/Model/QuickPay.h"
#include "sdk/NetWoring/Model/RegisterResult.h"
#include "sdk/NetWoring/Model/VersionInfo.h"
#include "sdk/NetWoring/Model/WeiXinInfo.h"
#include "sdk/NetWoring/NetWorkManager/DecodeGzipBase64.h"
#include "sdk/NetWoring/NetWorkManager/RDNGzipUtillity.h"

namespace {

void makeModels(const nlohmann::json& value) {
    (void)KVBASEResponse::responseWithDic(value);
    (void)LoginResult::responseWithDic(value);
    (void)RegisterResult::responseWithDic(value);
    (void)LoginOut::responseWithDic(value);
    (void)VersionInfo::responseWithDic(value);
    (void)NotifyServer::responseWithDic(value);
    (void)QuickPay::responseWithDic(value);
    (void)MZbPay::responseWithDic(value);
    (void)GetMyRRResult::responseWithDic(value);
    (void)HelpQQAndTel::responseWithDic(value);
    (void)OrderRecords::responseWithDic(value);
    (void)GameDetail::responseWithDic(value);
    (void)PayWay::responseWithDic(value);
    (void)WeiXinInfo::responseWithDic(value);
    (void)QQPayInfo::responseWithDic(value);
}

void decode(const foundation::Bytes& body) {
    auto value = DecodeGzipBase64::decodingJSON(body);
    if (value && !value->is_object() && !value->is_array()) __builtin_trap();
    if (!value) return;
    (void)value->dump();  // the value can be printed, as the transport does
    makeModels(*value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 3 && data[0] == 'R') {
        const std::size_t target = (1 + data[1] % 16) * std::size_t(1 << 20);
        foundation::Bytes text(data + 2, data + size);
        text.reserve(2 * target);
        while (text.size() < target) {
            const std::size_t half = text.size();
            text.resize(2 * half);
            std::copy_n(text.begin(), half, text.begin() + static_cast<std::ptrdiff_t>(half));
        }
        if (auto member = RDNGzipUtillity::gzipData(text)) decode(*member);
        return 0;
    }
    const foundation::Bytes input(data, data + size);
    // The input as a body, and as the wire text inside a well-formed gzip
    // member, so that the text layers behind the checksums get explored too.
    decode(input);
    if (auto member = RDNGzipUtillity::gzipData(input)) decode(*member);
    return 0;
}
